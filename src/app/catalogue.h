// The author catalogue and the arrays the menus share: the built-in table, or
// a catalogue file indexed at start-up in its place.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text_list.h"
#include "platform/types.h"
#include "widgets/menu_text.h"

namespace tomeloom {

constexpr int kCatalogueEntries = 260;  // the built-in table's
constexpr uint32_t kIndexedEntriesMax = 100000;

struct CatalogueRow {
  const char* text;     // printable ASCII, 9 to 38 bytes, beginning with a blank
  uint16_t start_line;  // the record's heading is line start_line - 1 of sf.txt
};

// The table built from data/catalogue.tsv, in menu order: row i - 1 is entry i.
extern const CatalogueRow CatalogueTable[kCatalogueEntries];

// One record of a catalogue file, as indexing finds it.
struct IndexRow {
  std::string text;     // a blank first, at most 38 bytes (in UTF-8 columns) when usable
  uint64_t start_line;  // the heading's line + 1, as the table counts
  uint64_t offset;      // where the heading's line begins, in bytes from the file's start
};

// The records of a catalogue file, kept compactly: 100000 of them cost their
// texts and twelve bytes each. Line numbers and offsets fit 32 bits, since a
// catalogue file holds at most 1 GiB.
struct IndexRows {
  TextList texts;                     // row r's is texts[r + 1]
  std::vector<uint32_t> start_lines;  // row r's is start_lines[r]
  std::vector<uint32_t> offsets;
  int widest = -1;  // the columns of the widest text; -1 for not known

  size_t size() const { return start_lines.size(); }
  bool empty() const { return start_lines.empty(); }
  // Row r, counted from 0, as a copy.
  IndexRow operator[](size_t r) const {
    return {std::string(texts[static_cast<uint32_t>(r + 1)]), start_lines[r], offsets[r]};
  }
  IndexRow back() const { return (*this)[size() - 1]; }
  // Adds a row; the widest is no longer known.
  void push_back(const IndexRow& row) {
    texts.Add(row.text);
    start_lines.push_back(static_cast<uint32_t>(row.start_line));
    offsets.push_back(static_cast<uint32_t>(row.offset));
    widest = -1;
  }
};

// A catalogue file that takes the place of "sf.txt" and the built-in table.
struct IndexedCatalogue {
  std::string host_name;  // the file, as named on the command line
  bool utf8 = false;      // its text is UTF-8, and so are the menu texts
  IndexRows rows;         // 1 to kIndexedEntriesMax, in file order
};

// The entries the author menu offers: 260, or the indexed catalogue's count.
extern uint32_t CatalogueEntries;

// MenuText (widgets/menu_text.h) reads entries 1 to CatalogueEntries from the
// catalogue in use, and takes at least entries 1 to 4 for the main menu. The
// main menu borrows entries 1-4 and the list menu pads what it shows, so
// FillCatalogue gives them back on every pass.

// Entries 1 to CatalogueEntries (0 unused): start lines of the catalogue
// file, counted from 1.
extern std::vector<uint32_t> StartLine;
// Entries 1 to CatalogueEntries (0 unused) of an indexed catalogue: the byte
// offset of each record's heading. Empty with the built-in table, whose
// records are found by counting lines.
extern std::vector<uint32_t> RecordOffset;

// Writes StartLine[i] and MenuText[i] for every entry from the table in use;
// MenuText is UTF-8 for a UTF-8 catalogue.
void FillCatalogue();

// From now on the catalogue in use is this one (rows: 1 to 100000).
void UseIndexedCatalogue(IndexedCatalogue catalogue);
// Back to the built-in table and "sf.txt".
void UseBuiltInCatalogue();
// The indexed catalogue in use; host_name is empty while the built-in table is.
const IndexedCatalogue& CatalogueInUse();

}  // namespace tomeloom
