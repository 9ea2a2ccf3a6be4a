// UTF-8 texts as a terminal lays them out: grapheme clusters (a letter with
// its combining marks, an emoji sequence), each taking the columns of its
// widest character: 1, 2 for a wide one, 0 only for marks with nothing to
// stand on.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/unicode.h"

namespace tomeloom {

// Calls each(bytes, columns) for every cluster of utf8 in order; a byte that
// is not well-formed UTF-8 is a cluster of its own, one column wide.
template <class Each>
void ForEachCluster(std::string_view utf8, Each each) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  size_t start = 0;
  int columns = 0;
  char32_t previous = 0;
  int32_t state = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    Utf8Char c = DecodeUtf8(bytes + i, utf8.size() - i);
    bool joins = i > 0 && c.valid && previous != 0 && !IsGraphemeBreak(previous, c.code_point, &state);
    if (i > 0 && !joins) {
      each(utf8.substr(start, i - start), columns);
      start = i;
      columns = 0;
      state = 0;
    }
    int width = c.valid ? CharWidth(c.code_point) : 1;
    if (width > columns) columns = width;
    previous = c.valid ? c.code_point : 0;
    i += c.length;
  }
  if (i > start) each(utf8.substr(start, i - start), columns);
}

// The columns that utf8 takes.
int TextColumns(std::string_view utf8);

// The bytes of the longest start of utf8 that ends at a cluster boundary and
// takes at most columns; *used (when given) gets the columns it takes.
size_t FitColumns(std::string_view utf8, int columns, int* used = nullptr);

}  // namespace tomeloom
