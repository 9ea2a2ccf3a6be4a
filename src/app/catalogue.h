// The author catalogue and the arrays the menus share: the built-in table, or
// a catalogue file indexed at start-up in its place.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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
  std::string text;     // printable ASCII, a blank first, at most 38 bytes when usable
  uint64_t start_line;  // the heading's line + 1, as the table counts
  uint64_t offset;      // where the heading's line begins, in bytes from the file's start
};

// A catalogue file that takes the place of "sf.txt" and the built-in table.
struct IndexedCatalogue {
  std::string host_name;       // the file, as named on the command line
  bool utf8 = false;           // its text is UTF-8, shown in code page 437
  std::vector<IndexRow> rows;  // 1 to kIndexedEntriesMax, in file order
};

// The entries the author menu offers: 260, or the indexed catalogue's count.
extern uint32_t CatalogueEntries;

// MenuText (widgets/menu_text.h) is sized here for entries 1 to
// CatalogueEntries, and at least 1 to 4 for the main menu. The main menu
// borrows entries 1-4 and the list menu pads what it shows, so FillCatalogue
// writes them again on every pass.

// Entries 1 to CatalogueEntries (0 unused): start lines of the catalogue
// file, counted from 1.
extern std::vector<uint64_t> StartLine;
// Entries 1 to CatalogueEntries (0 unused) of an indexed catalogue: the byte
// offset of each record's heading. Empty with the built-in table, whose
// records are found by counting lines.
extern std::vector<uint64_t> RecordOffset;

// Writes StartLine[i] and MenuText[i] for every entry from the table in use.
void FillCatalogue();

// From now on the catalogue in use is this one (rows: 1 to 100000).
void UseIndexedCatalogue(IndexedCatalogue catalogue);
// Back to the built-in table and "sf.txt".
void UseBuiltInCatalogue();
// The indexed catalogue in use; host_name is empty while the built-in table is.
const IndexedCatalogue& CatalogueInUse();

}  // namespace tomeloom
