#include "app/catalogue.h"

// The texts stay where indexing put them, in one compact list, and MenuText
// reads them from there; FillCatalogue only points it at them again and
// rewrites the start lines, which takes well under a millisecond for 100000
// entries.

#include <algorithm>
#include <cassert>
#include <utility>

namespace tomeloom {

uint32_t CatalogueEntries = kCatalogueEntries;
std::vector<uint32_t> StartLine;
std::vector<uint32_t> RecordOffset;

namespace {

constexpr uint32_t kMainMenuEntries = 4;

IndexedCatalogue indexed;

const TextList& BuiltInTexts() {
  static const TextList texts = [] {
    // Sized first: this runs at every program's start, tomeloom-view's too,
    // and a list grown by doubling would leave its old copies on the heap.
    size_t bytes = 0;
    for (const CatalogueRow& row : CatalogueTable) bytes += std::string_view(row.text).size();
    TextList list;
    list.Reserve(kCatalogueEntries, bytes);
    for (const CatalogueRow& row : CatalogueTable) list.Add(row.text);
    return list;
  }();
  return texts;
}

void SizeArrays(uint32_t entries) {
  CatalogueEntries = entries;
  MenuText.Reserve(kMainMenuEntries);
  StartLine.assign(entries + 1, 0);
  StartLine.shrink_to_fit();
}

// The built-in table's sizes hold from the start, before main; MenuText is
// constant-initialised, so it is there to be filled.
const bool built_in_sized = (SizeArrays(kCatalogueEntries), MenuText.Fill(&BuiltInTexts(), RowCode::kCp437), true);

}  // namespace

void FillCatalogue() {
  if (indexed.host_name.empty()) {
    for (int i = 1; i <= kCatalogueEntries; ++i) StartLine[i] = CatalogueTable[i - 1].start_line;
    MenuText.Fill(&BuiltInTexts(), RowCode::kCp437);
    return;
  }
  for (uint32_t i = 1; i <= CatalogueEntries; ++i) StartLine[i] = indexed.rows.start_lines[i - 1];
  MenuText.Fill(&indexed.rows.texts, indexed.utf8 ? RowCode::kUtf8 : RowCode::kCp437, indexed.rows.widest);
}

void UseIndexedCatalogue(IndexedCatalogue catalogue) {
  assert(!catalogue.host_name.empty() && !catalogue.rows.empty() &&
         catalogue.rows.size() <= kIndexedEntriesMax);
  indexed = std::move(catalogue);
  SizeArrays(static_cast<uint32_t>(indexed.rows.size()));
  RecordOffset.assign(1, 0);
  RecordOffset.insert(RecordOffset.end(), indexed.rows.offsets.begin(), indexed.rows.offsets.end());
  FillCatalogue();
}

void UseBuiltInCatalogue() {
  indexed = IndexedCatalogue{};
  SizeArrays(kCatalogueEntries);
  RecordOffset = {};
  FillCatalogue();
}

const IndexedCatalogue& CatalogueInUse() { return indexed; }

}  // namespace tomeloom
