/*
 * Measures UTF-8 text, and how much of it fits a column limit, by adding up cluster widths.
 */
#include "platform/text_columns.h"

namespace tomeloom {

int TextColumns(std::string_view utf8) {
  int total = 0;
  bool ascii = true;
  for (char c : utf8) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
  if (ascii) return static_cast<int>(utf8.size());
  ForEachCluster(utf8, [&](std::string_view, int columns) { total += columns; });
  return total;
}

size_t FitColumns(std::string_view utf8, int columns, int* used) {
  size_t bytes = 0;
  int total = 0;
  bool full = false;
  ForEachCluster(utf8, [&](std::string_view cluster, int width) {
    // The walk cannot stop early; without full, widths 2, 2, 1 in 3 columns would count the third
    // cluster after skipping the second.
    if (full || total + width > columns) {
      full = true;
      return;
    }
    total += width;
    bytes += cluster.size();
  });
  if (used) *used = total;
  return bytes;
}

}  // namespace tomeloom
