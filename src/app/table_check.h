// The check of the built-in table (catalogue.tsv) against the catalogue file
// it describes (sf.txt), and the C++ source of CatalogueTable made from it.
// The build runs both through tomeloom-index --check-table before it compiles
// the table in, so the program never holds a table its file contradicts.
//
// What is checked, each property one named check ([row-count], ...) with a
// severity:
// - The table's own form: 260 rows of "text TAB start line", LF line ends;
//   texts of 2 to 38 bytes of printable ASCII after exactly one leading blank;
//   a '&' and square brackets only in the forms indexing allows
//   (JointFormHolds, PseudonymFormHolds); start lines 2 to 65535, strictly
//   increasing.
// - What only describes the shipped sample: the first start line is 4, the
//   last 14428, consecutive ones 16 to 340 apart; texts of at least 9 bytes;
//   exactly two rows with a [pseudonym]. Errors for the sample, warnings for
//   another catalogue.
// - Against the data file, read as the program reads sf.txt (lines end at CR,
//   one LF after it is dropped, a byte 0x1A ends the text): CR LF line ends;
//   line StartLine - 1 exists and is a heading (not blank, not an end
//   marker); the line before each heading but the first row's is an end
//   marker; each record reaches an end marker before the next row's heading
//   (the last one before the end of the file), just before it, so that no
//   lines fall between records. Lines longer than 255 bytes and the byte 0xFF
//   (a colour escape on the screen) are warnings.
// - Not checked, as no program can tell: that names read given names first,
//   that five rows are headings of series or topics, that a pseudonym is one,
//   and that the order is broadly alphabetical by surname.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tomeloom {

struct TableCheckResult {
  // "error: catalogue.tsv row 17 ( Ada Quillon): start line 230 is not more
  // than the previous row's 231 (start lines must strictly increase)
  // [start-line-order]", and the like; at most ten a check, then a count.
  std::vector<std::string> messages;
  int errors = 0;  // all of them, also those past the ten told
  // The rows, in table order; with errors, only those that could be read.
  std::vector<std::pair<std::string, uint64_t>> rows;
};

// The table's bytes against the data file's; the names only name them in
// messages (escaped, as every name in a message is). sample: the shipped sample, held to its own properties as errors.
TableCheckResult CheckCatalogueTable(std::string_view table, std::string_view table_name,
                                     std::string_view data, std::string_view data_name,
                                     bool sample);

// The C++ source that defines CatalogueTable from rows checked without errors.
std::string CatalogueTableSource(const TableCheckResult& checked, std::string_view table_name);

}  // namespace tomeloom
