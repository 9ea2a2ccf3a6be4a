// The reader of text as programs write it, with any bytes, in both codes.
//
// Input: code (bit 0 of the first byte: UTF-8), then the line.
//
// Checked: every ESC left in the shown text begins no sequence in the line,
// every shown byte is the line's byte at its offset (or of its stroke); the offsets back into the line strictly increase and the
// last is the line's length; the runs ascend from 0 and neighbours differ;
// a line read whole shows what its two halves, cut at a line end, show one
// after the other; and the cells laid out from it carry the runs' styles.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/unicode.h"
#include "screen/styled_text.h"

namespace {

using namespace tomeloom;

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "styled_text_fuzz: %s\n", what);
    std::abort();
  }
}

StyledText whole, first, second;
std::vector<Cell> cells;
std::vector<uint32_t> offsets;

void CheckText(const StyledText& t, const uint8_t* bytes, uint32_t length) {
  Check(t.source.size() == t.shown.size() + 1, "offsets not one a byte and one for the end");
  Check(t.source.back() == length, "the last offset is not the line's length");
  for (size_t i = 0; i < t.shown.size(); ++i) {
    Check(t.source[i] < t.source[i + 1], "offsets that do not increase");
    const auto b = static_cast<uint8_t>(t.shown[i]);
    const uint32_t at = t.source[i];
    // A byte shows where it stands, but for a struck one: a BS lies within a
    // character's length of it.
    const uint32_t from = at < 3 ? 0 : at - 3;
    const bool struck = std::memchr(bytes + from, 0x08, std::min<uint32_t>(length - from, 8)) != nullptr;
    Check(bytes[at] == b || struck, "a shown byte that is not the line's");
    if (b == 0x1B && !struck && at + 1 < length) {
      const uint8_t next = bytes[at + 1];
      // An ESC that stays begins no sequence, or a string that does not end
      // on its line.
      const bool opens_string = next == ']' || next == 'P' || next == 'X' || next == '^' || next == '_';
      Check(opens_string || next < 0x20 || next >= 0x7F, "an escape sequence passed on");
    }
  }
  Check(t.runs.empty() == t.shown.empty(), "runs without text or text without runs");
  for (size_t i = 0; i < t.runs.size(); ++i) {
    Check(t.runs[i].begin < t.shown.size(), "a run past the text");
    Check(i == 0 ? t.runs[i].begin == 0 : t.runs[i - 1].begin < t.runs[i].begin, "runs out of order");
    Check(i == 0 || !(t.runs[i - 1].style == t.runs[i].style), "two neighbouring runs of one style");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const RowCode code = (data[0] & 1) ? RowCode::kUtf8 : RowCode::kCp437;
  const std::vector<uint8_t> line(data + 1, data + size);
  const uint8_t* bytes = line.data();
  const auto length = static_cast<uint32_t>(line.size());
  const CellStyle base{0x07};
  ReadStyledText(code, bytes, length, base, base, whole);
  CheckText(whole, bytes, length);

  // Escapes end at a line end: the halves show the whole.
  const void* lf = length > 0 ? std::memchr(bytes, '\n', length) : nullptr;
  if (lf) {
    const auto cut = static_cast<uint32_t>(static_cast<const uint8_t*>(lf) - bytes) + 1;
    ReadStyledText(code, bytes, cut, base, base, first);
    ReadStyledText(code, bytes + cut, length - cut, base, first.end_style, second);
    Check(first.shown + second.shown == whole.shown, "the halves show otherwise than the whole");
    Check(second.end_style == whole.end_style, "the halves end in another style");
  }

  const int width = 200;
  cells.assign(width, Cell());
  offsets.assign(width, 0);
  const int n = LayOutStyledRow(code, whole, 0, width, cells.data(), offsets.data());
  Check(n >= 0 && n <= width, "more cells than the width");
  for (int i = 0; i < n; ++i) {
    Check(offsets[i] <= length, "a cell's offset outside the line");
    if (cells[i].is_cp437()) continue;
    Check(cells[i].right_half() || cells[i].is_cluster() || !IsControl(cells[i].code_point()),
          "a control character in a cell");
    Check(i == 0 || offsets[i - 1] <= offsets[i], "cell offsets that go back");
    CellStyle style = StyleAt(whole, ShownOffset(whole, offsets[i]));
    style.effects |= static_cast<uint8_t>(cells[i].style().effects & kEffectControl);
    Check(cells[i].style() == style, "a cell not in its byte's style");
  }
  return 0;
}
