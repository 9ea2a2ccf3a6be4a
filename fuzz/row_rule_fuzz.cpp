// The row rule with any bytes, at any skip and width, in both codes.
//
// Input: code (bit 0 of the first byte: UTF-8), skip (2 bytes,
// little-endian), width (a byte, 255 meaning -1), attribute, the limits of a
// stop (2 bytes of columns, 2 of bytes), then the row.
//
// Checked: no more cells than the width; offsets never decrease and lie in
// the row; a right half always follows a wide cell and a wide cell is never
// without one; in UTF-8 no cell shows a control character, and code page 437
// cells are stray bytes only, marked; the cells are the same without offsets.
// In UTF-8 a window is the whole row's layout cut to it (a wide character cut
// by an edge a blank), a stop lies between two characters, and from a stop on
// a row without TABs lays out as the whole row does from that column. In code
// page 437 the cells are those of WriteAt's rule, written out plainly here.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/unicode.h"
#include "screen/row_rule.h"

namespace {

using namespace tomeloom;

constexpr size_t kHeader = 9;
constexpr uint32_t kMostColumns = 8192;  // whole rows laid out for comparison up to this

std::vector<Cell> cells, again, whole, tail;
std::vector<uint32_t> offsets, whole_offsets;

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "row_rule_fuzz: %s\n", what);
    std::abort();
  }
}

void CheckCells(RowCode code, const Cell* c, const uint32_t* o, int n, uint32_t length) {
  for (int i = 0; i < n; ++i) {
    if (o) {
      Check(o[i] < length, "an offset outside the row");
      Check(i == 0 || o[i - 1] <= o[i], "offsets that go back");
    }
    if (c[i].right_half()) Check(i > 0 && c[i - 1].wide(), "a right half after no wide cell");
    if (c[i].wide()) Check(i + 1 < n && c[i + 1].right_half(), "a wide cell without its right half");
    if (code == RowCode::kCp437) continue;
    if (c[i].is_cp437()) {
      // A stray byte, or printable ASCII, which is the same character there.
      const bool stray = c[i].byte() >= 0x80 && (c[i].style().effects & kEffectControl);
      const bool ascii = c[i].byte() >= 0x20 && c[i].byte() < 0x7F && !(c[i].style().effects & kEffectControl);
      Check(stray || ascii, "a code page 437 cell that is no stray byte and no ASCII");
    } else if (c[i].is_cluster()) {
      std::string_view text = c[i].cluster_text();
      const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
      Check(IsValidUtf8(bytes, text.size()), "a cluster that is not UTF-8");
      for (size_t k = 0; k < text.size();) {
        Utf8Char ch = DecodeUtf8(bytes + k, text.size() - k);
        Check(!IsControl(ch.code_point), "a control character in a cluster");
        k += ch.length;
      }
    } else if (!c[i].right_half()) {
      Check(!IsControl(c[i].code_point()), "a control character as a cell's glyph");
    }
  }
}

// WriteAt's rule, plainly.
int Cp437Reference(const uint8_t* bytes, uint32_t length, uint32_t skip, int width, CellAttribute attribute,
                   Cell* out) {
  if (width <= 0 || skip >= length) return 0;
  uint32_t count = length - skip;
  if (count > static_cast<uint32_t>(width)) count = static_cast<uint32_t>(width);
  const uint8_t* text = bytes + skip;
  int n = 0;
  for (uint32_t i = 0; i < count;) {
    if (text[i] == 0xFF) {
      if (i + 2 >= count) break;
      attribute = text[i + 1];
      out[n++] = Cell::Cp437(text[i + 2], attribute);
      i += 3;
    } else {
      out[n++] = Cell::Cp437(text[i++], attribute);
    }
  }
  return n;
}

// Where each cell-making unit of a UTF-8 row begins and how many columns it
// takes, by the grapheme rule asked of every pair: the rule's shortcuts must
// agree. TABs are left out of the columns (0), their width is where they stand.
struct Start {
  uint32_t offset;
  uint32_t columns;
};

std::vector<Start> Utf8Starts(const uint8_t* bytes, uint32_t length) {
  std::vector<Start> starts;
  uint32_t pos = 0;
  while (pos < length) {
    if (bytes[pos] == 0xFF) {
      if (pos + 1 < length) {
        pos += 2;
      } else {
        starts.push_back({pos++, 1});
      }
      continue;
    }
    const Utf8Char c = DecodeUtf8(bytes + pos, length - pos);
    if (!c.valid) {
      starts.push_back({pos++, 1});
      continue;
    }
    if (c.code_point == '\t') {
      starts.push_back({pos++, 0});
      continue;
    }
    const int width = CharWidth(c.code_point);
    if (IsControl(c.code_point) || (width == 0 && !IsPrintable(c.code_point))) {
      uint32_t columns = c.code_point < 0x20 || c.code_point == 0x7F ? 2 : c.code_point < 0xA0 ? 4 : 8;
      if (c.code_point > 0xFFFF) columns = c.code_point > 0xFFFFF ? 10 : 9;
      starts.push_back({pos, columns});
      pos += c.length;
      continue;
    }
    int widest = width;
    uint32_t end = pos + c.length;
    char32_t prev = c.code_point;
    int32_t state = 0;
    while (end < length && bytes[end] != 0xFF) {
      const Utf8Char next = DecodeUtf8(bytes + end, length - end);
      if (!next.valid || IsControl(next.code_point) || end + next.length - pos > kMaxUnitBytes) break;
      if (IsGraphemeBreak(prev, next.code_point, &state)) break;
      widest = std::max(widest, CharWidth(next.code_point));
      prev = next.code_point;
      end += next.length;
    }
    starts.push_back({pos, static_cast<uint32_t>(std::clamp(widest, 1, 2))});
    pos = end;
  }
  return starts;
}

bool SameGlyph(const Cell& a, const Cell& b) {
  return a.glyph() == b.glyph() && a.style().effects == b.style().effects;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const RowCode code = (data[0] & 1) ? RowCode::kUtf8 : RowCode::kCp437;
  const uint32_t skip = static_cast<uint32_t>(data[1] | data[2] << 8);
  const int width = data[3] == 255 ? -1 : data[3];
  const CellStyle style{data[4]};
  const uint32_t stop_columns = static_cast<uint32_t>(data[5] | data[6] << 8);
  const uint32_t stop_bytes = static_cast<uint32_t>(data[7] | data[8] << 8);
  // The row on the heap of its own size, so that any read past it is caught.
  const std::vector<uint8_t> row(data + kHeader, data + size);
  const uint8_t* bytes = row.data();
  const auto length = static_cast<uint32_t>(row.size());

  const size_t room = width > 0 ? static_cast<size_t>(width) : 1;
  cells.assign(room, Cell());
  again.assign(room, Cell());
  offsets.assign(room, 0);
  const int n = LayOutRow(code, bytes, length, skip, width, style, cells.data(), offsets.data());
  Check(n >= 0 && n <= (width > 0 ? width : 0), "more cells than the width");
  CheckCells(code, cells.data(), offsets.data(), n, length);
  const int m = LayOutRow(code, bytes, length, skip, width, style, again.data());
  Check(m == n, "another count without offsets");
  for (int i = 0; i < n; ++i) Check(cells[i] == again[i], "other cells without offsets");

  if (code == RowCode::kCp437) {
    const int r = Cp437Reference(bytes, length, skip, width, style.attribute, again.data());
    Check(r == n, "not as many cells as WriteAt's rule");
    for (int i = 0; i < n; ++i) Check(cells[i] == again[i], "not the cells of WriteAt's rule");
    const RowStop stop = StopWithin(code, bytes, length, stop_columns, stop_bytes);
    Check(stop.offset == stop.column && stop.offset <= length && stop.offset <= stop_columns &&
              stop.offset <= stop_bytes,
          "a code page 437 stop that is not its bytes");
    return 0;
  }

  const uint32_t total = RowColumns(code, bytes, length);
  if (total > kMostColumns) return 0;
  whole.assign(total + 1, Cell());
  whole_offsets.assign(total + 1, 0);
  const int w = LayOutRow(code, bytes, length, 0, static_cast<int>(total) + 1, style, whole.data(), whole_offsets.data());
  Check(static_cast<uint32_t>(w) == total, "a whole row not one cell a column");
  CheckCells(code, whole.data(), whole_offsets.data(), w, length);

  // The units are those of the grapheme rule, each as wide as it should be.
  const std::vector<Start> starts = Utf8Starts(bytes, length);
  size_t k = 0;
  for (uint32_t i = 0; i < total;) {
    Check(k < starts.size() && whole_offsets[i] == starts[k].offset, "a cell where no unit begins");
    uint32_t j = i;
    while (j < total && whole_offsets[j] == whole_offsets[i]) ++j;
    Check(starts[k].columns == 0 || j - i == starts[k].columns, "a unit of another width");
    i = j;
    ++k;
  }
  Check(k == starts.size(), "a unit that makes no cell");

  // The window is the whole row cut to it.
  const int expected = width <= 0 || skip >= total ? 0 : static_cast<int>(std::min<uint32_t>(total - skip, width));
  Check(n == expected, "a window of another size than the row's columns in it");
  for (int i = 0; i < n; ++i) {
    const Cell& full = whole[skip + i];
    const bool cut = (full.wide() && i == n - 1) || (full.right_half() && i == 0);
    if (cut) {
      Check(cells[i] == Cell::Unicode(' ', full.style()), "a cut wide character that is no blank");
    } else {
      Check(cells[i] == full, "a window's cell unlike the whole row's");
    }
    Check(offsets[i] == whole_offsets[skip + i], "a window's offset unlike the whole row's");
  }

  // A stop lies between characters, within its limits.
  const RowStop stop = StopWithin(code, bytes, length, stop_columns, stop_bytes);
  Check(stop.column <= stop_columns && stop.column <= total, "a stop past its columns");
  Check(stop.offset <= length && stop.offset <= stop_bytes, "a stop past the row or its bytes");
  uint32_t before = 0;
  while (before < total && whole_offsets[before] < stop.offset) ++before;
  Check(before == stop.column, "a stop inside a character");
  Check(ColumnOffset(code, bytes, length, stop_columns) == StopWithin(code, bytes, length, stop_columns, length).offset,
        "ColumnOffset unlike its stop");

  bool tabs = false;
  for (uint32_t i = 0; i < length; ++i) tabs |= bytes[i] == '\t';
  if (!tabs && stop.offset < length) {
    const uint32_t rest = total - stop.column;
    tail.assign(rest + 1, Cell());
    const int t = LayOutRow(code, bytes + stop.offset, length - stop.offset, 0, static_cast<int>(rest) + 1, style,
                            tail.data());
    Check(static_cast<uint32_t>(t) == rest, "the row from a stop of another width");
    for (int i = 0; i < t; ++i) Check(SameGlyph(tail[i], whole[stop.column + i]), "the row from a stop shows otherwise");
  }
  return 0;
}
