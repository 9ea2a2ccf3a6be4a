#include "app/catalogue.h"

// The arrays are sized for the catalogue in use: 260 entries for the built-in
// table, as many as an indexed file holds otherwise. A ShortString keeps room
// for 255 bytes, so 100000 entries cost some 26 MB; FillCatalogue rewrites
// them all on every pass, which takes well under a millisecond.

#include <algorithm>
#include <cassert>
#include <utility>

namespace tomeloom {

uint32_t CatalogueEntries = kCatalogueEntries;
std::vector<uint64_t> StartLine;
std::vector<uint64_t> RecordOffset;

namespace {

constexpr uint32_t kMainMenuEntries = 4;

IndexedCatalogue indexed;

void SizeArrays(uint32_t entries) {
  CatalogueEntries = entries;
  MenuText.assign(std::max(entries, kMainMenuEntries) + 1, ShortString(kMenuTextMax));
  StartLine.assign(entries + 1, 0);
}

// The built-in table's sizes hold from the start, before main; MenuText is
// constant-initialised, so it is there to be sized.
const bool built_in_sized = (SizeArrays(kCatalogueEntries), true);

}  // namespace

void FillCatalogue() {
  if (indexed.host_name.empty()) {
    for (int i = 1; i <= kCatalogueEntries; ++i) {
      StartLine[i] = CatalogueTable[i - 1].start_line;
      MenuText[i] = CatalogueTable[i - 1].text;
    }
    return;
  }
  for (uint32_t i = 1; i <= CatalogueEntries; ++i) {
    StartLine[i] = indexed.rows[i - 1].start_line;
    MenuText[i] = indexed.rows[i - 1].text;
  }
}

void UseIndexedCatalogue(IndexedCatalogue catalogue) {
  assert(!catalogue.host_name.empty() && !catalogue.rows.empty() &&
         catalogue.rows.size() <= kIndexedEntriesMax);
  indexed = std::move(catalogue);
  SizeArrays(static_cast<uint32_t>(indexed.rows.size()));
  RecordOffset.assign(CatalogueEntries + 1, 0);
  for (uint32_t i = 1; i <= CatalogueEntries; ++i) RecordOffset[i] = indexed.rows[i - 1].offset;
}

void UseBuiltInCatalogue() {
  indexed = IndexedCatalogue{};
  SizeArrays(kCatalogueEntries);
  RecordOffset.clear();
}

const IndexedCatalogue& CatalogueInUse() { return indexed; }

}  // namespace tomeloom
