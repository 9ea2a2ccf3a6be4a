// The built-in author catalogue and the two arrays the menus share.
#pragma once

#include <array>
#include <cstdint>

#include "platform/types.h"

namespace tomeloom {

constexpr int kCatalogueEntries = 260;
constexpr uint8_t kMenuTextMax = 40;

struct CatalogueRow {
  const char* text;     // printable ASCII, 9 to 38 bytes, beginning with a blank
  uint16_t start_line;  // the record's heading is line start_line - 1 of sf.txt
};

// The table built from data/catalogue.tsv, in menu order: row i - 1 is entry i.
extern const CatalogueRow CatalogueTable[kCatalogueEntries];

// Entries 1 to 260 (0 unused), each of at most 40 bytes. The main menu borrows
// entries 1-4 and the list menu pads what it shows, so FillCatalogue writes
// them again on every pass.
extern std::array<ShortString, kCatalogueEntries + 1> MenuText;
// Entries 1 to 260 (0 unused): start lines of sf.txt, counted from 1.
extern std::array<uint16_t, kCatalogueEntries + 1> StartLine;

// Writes StartLine[i] and MenuText[i] for every entry from the table.
void FillCatalogue();

}  // namespace tomeloom
