// The catalogue table made from a catalogue file: one row per record, its menu
// text made from the record's heading line. tomeloom-index prints it; the build
// checks the table against the file again before compiling it in.
//
// The file is read as the program reads it: lines end at CR (an LF right after
// it is dropped), a byte 0x1A ends the text, lines are counted from 1. Its
// first kIndexHeaderLines lines (or as many as asked) are the header; then
// records follow one another, each a heading line, its book lines and an end
// marker line that begins with the bytes 0xFB 0xFC. Blank lines after the last
// record's marker are allowed.
//
// The menu text of a heading is a blank followed by the heading's name:
// - the name is the heading up to its first " (", " - " or ", " (TABs and runs
//   of blanks count as one blank);
// - a heading "Pen Name (pseudonym of Real Name, ...)" gives "Real Name [Pen Name]";
// - a name written without small letters ("FILMS AND SERIALS") is shown with
//   each word capitalised and "and", "of", "the" and the like in small letters
//   after the first word;
// - accented letters of code page 437 lose their accents ("é" e, "æ" ae, "ß" ss);
// - a text longer than 38 bytes is cut to 38, with a warning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tomeloom {

constexpr int kIndexHeaderLines = 2;
constexpr size_t kIndexTextMax = 38;

struct IndexRow {
  std::string text;     // printable ASCII, a blank first
  uint32_t start_line;  // the heading's line + 1, as the table counts
};

struct IndexResult {
  std::vector<IndexRow> rows;         // in file order, also when there are errors
  std::vector<std::string> messages;  // "error: ..." and "warning: ..." lines
  int errors = 0;
  int warnings = 0;
};

// Lines as the program's text reader splits them, but each kept whole.
std::vector<std::string_view> SplitCatalogueLines(std::string_view bytes);

// The menu text of one heading line, before any cut; problems (which name
// where) go to *problem, and then the text is not to be used.
std::string MenuTextOfHeading(std::string_view heading, std::string* problem);

// Reads a whole catalogue file. file_name only names the file in messages.
IndexResult IndexCatalogue(std::string_view bytes, std::string_view file_name,
                           int header_lines = kIndexHeaderLines);

// The rows as catalogue.tsv holds them: text, TAB, start line, LF.
std::string TableText(const std::vector<IndexRow>& rows);

}  // namespace tomeloom
