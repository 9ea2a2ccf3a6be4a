// The catalogue table made from a catalogue file: one row per record, its menu
// text made from the record's heading line. tomeloom-index prints it, and
// tomeloom --catalogue browses the file with it.
//
// The file is read as the program reads a catalogue of its own: lines end at
// CR LF, LF or CR, a byte 0x1A ends the text, lines are counted from 1. A file
// that is valid UTF-8 and holds characters of more than one byte is UTF-8, and
// its menu texts are UTF-8 too; any other file is code page 437. Its first kIndexHeaderLines lines (or as
// many as asked) are the header; then records follow one another, each a
// heading line, its book lines and an end marker line that begins with the
// bytes 0xFB 0xFC (in a UTF-8 file the characters "√ⁿ"). Blank lines after the
// last record's marker are allowed.
//
// The menu text of a heading is a blank followed by the heading's name:
// - the name is the heading up to its first " (", " - " or ", " (TABs and runs
//   of blanks count as one blank);
// - a heading "Pen Name (pseudonym of Real Name, ...)" gives "Real Name [Pen Name]";
// - a name written without small letters ("FILMS AND SERIALS") is shown with
//   each word capitalised and "and", "of", "the" and the like in small letters
//   after the first word;
//   (by Unicode case in UTF-8, "ΣΟΦΙΑ" "Σοφια");
// - in code page 437 accented letters lose their accents ("é" e, "æ" ae,
//   "ß" ss); in UTF-8 every letter stays as written;
// - a text longer than 38 bytes (in UTF-8: wider than 38 columns) is cut to
//   38, with a warning.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue.h"

namespace tomeloom {

constexpr int kIndexHeaderLines = 2;
constexpr size_t kIndexTextMax = 38;
// The largest catalogue file the program indexes: 1 GiB.
constexpr uint64_t kIndexFileMax = uint64_t{1} << 30;

struct IndexResult {
  // In file order, also when there are errors; of a file with more records
  // than the menu takes, the first kIndexedEntriesMax + 1.
  IndexRows rows;
  std::vector<std::string> messages;  // "error: ..." and "warning: ..." lines
  int errors = 0;
  int warnings = 0;
  bool utf8 = false;      // the file was read as UTF-8
  uint64_t records = 0;  // headings found, also past those kept in rows
  // Records whose errors and warnings are counted: all of them, or the rows
  // kept when there are more (the rest are found, not checked).
  uint64_t checked_records = 0;
};

// ", counting stopped after the Nth record" when not every record was
// checked, else "": for a line that gives the counts.
std::string CountingStopped(const IndexResult& result);

// A line that begins with the bytes 0xFB 0xFC (√ⁿ), which end a record.
bool IsEndMarker(std::string_view line);

// The forms a menu text takes beyond a blank and a name, held by indexing and
// by the table check alike: a '&' only between two names, as "name & name",
// and square brackets only as one " [pseudonym]" after the name. True also
// for a text that has no '&', or no bracket.
bool JointFormHolds(std::string_view text);
bool PseudonymFormHolds(std::string_view text);

// Lines as the program's reader splits a catalogue of its own, each kept whole.
std::vector<std::string_view> SplitCatalogueLines(std::string_view bytes);

// The menu text of one heading line (code page 437, or UTF-8), before any
// cut; problems (which name where) go to *problem, and then the text is not
// to be used.
std::string MenuTextOfHeading(std::string_view heading, std::string* problem, bool utf8 = false);

// How many of a heading's first bytes its menu text is made of: the same
// text and problems come of those alone, in either code.
size_t HeadingBytesUsed(std::string_view heading);

// Indexes a catalogue fed piece by piece in file order, holding no more of it
// than the headings: the file is read once and never whole.
class CatalogueScanner {
 public:
  explicit CatalogueScanner(int header_lines = kIndexHeaderLines);
  ~CatalogueScanner();
  CatalogueScanner(const CatalogueScanner&) = delete;
  CatalogueScanner& operator=(const CatalogueScanner&) = delete;

  void Feed(std::string_view bytes);
  // Feeds what is left of the file open as fd. A file larger than
  // chunk_bytes (0: 1 MiB) is read, checked and split a chunk at a time by
  // several threads at once, and taken here in file order: the same as
  // feeding its bytes. False, with the system's reason in *problem, when a
  // read fails; "grew" when the file grows past kIndexFileMax while it is
  // read.
  bool FeedFile(int fd, std::string* problem, uint64_t chunk_bytes = 0);
  // The table and the messages; file_name only names the file in messages,
  // escaped as every name in a message is.
  IndexResult Finish(std::string_view file_name);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Reads a whole catalogue held in memory.
IndexResult IndexCatalogue(std::string_view bytes, std::string_view file_name,
                           int header_lines = kIndexHeaderLines);

// Reads the file host_name through a CatalogueScanner. False, with what is
// wrong in *problem, to follow the file's name ("is a folder, ...", "cannot be
// read: " and the system's reason), when it cannot be read as a catalogue at
// all: missing, unreadable, not a regular file, or larger than kIndexFileMax.
bool IndexCatalogueFile(const std::string& host_name, int header_lines, IndexResult* result,
                        std::string* problem);

// The rows as catalogue.tsv holds them: text, TAB, start line, LF.
std::string TableText(const IndexRows& rows);

}  // namespace tomeloom
