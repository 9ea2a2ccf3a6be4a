#include "app/catalogue.h"

#include <utility>

namespace tomeloom {
namespace {

template <size_t... I>
std::array<ShortString, sizeof...(I)> MakeMenuText(std::index_sequence<I...>) {
  return {((void)I, ShortString(kMenuTextMax))...};
}

}  // namespace

std::array<ShortString, kCatalogueEntries + 1> MenuText =
    MakeMenuText(std::make_index_sequence<kCatalogueEntries + 1>{});
std::array<uint16_t, kCatalogueEntries + 1> StartLine = {};

void FillCatalogue() {
  for (int i = 1; i <= kCatalogueEntries; ++i) {
    StartLine[i] = CatalogueTable[i - 1].start_line;
    MenuText[i] = CatalogueTable[i - 1].text;
  }
}

}  // namespace tomeloom
