#include "screen/row_rule.h"

// Every row of a page goes through here on every key, so both codes make one
// pass, write straight into the caller's cells and allocate nothing. In UTF-8
// a printable ASCII byte followed by another ASCII byte is a cell of its own
// (no grapheme rule joins two such), and a character that nothing joins costs
// a decode and a look in a table; only the rest goes through the path that
// asks the Unicode module about every pair.

#include <algorithm>
#include <cstring>

#include "platform/unicode.h"

namespace tomeloom {
namespace {

constexpr int kTabStop = 8;

// What the UTF-8 rule makes of the bytes at one place.
enum class UnitKind : uint8_t { kCluster, kEscape, kTab, kStandIn, kStray };

struct Unit {
  UnitKind kind;
  uint8_t width;      // columns; a TAB's depend on where it stands
  bool lead_blank;    // a cluster that begins with a mark, shown on a blank
  bool single;        // a cluster of one code point
  char32_t code_point;  // a cluster's first, a stand-in's character
  uint32_t end;       // just past the unit's bytes
};

// What the rule asks of a character of the Basic Multilingual Plane: its
// class from the table made at build time (CharClass). Below, a class of 0
// stands for a character beyond that plane, asked through the module's calls.
constexpr uint8_t kClassWidth = kCharWidth;
constexpr uint8_t kClassJoins = kCharJoins;
constexpr uint8_t kClassEndsCluster = kCharEndsCluster;
constexpr uint8_t kClassPrintable = kCharPrintable;

inline uint8_t ClassOf(char32_t cp) { return CharClass(cp); }

bool IsPlainAscii(uint8_t b) { return b >= 0x20 && b < 0x7F; }

// A printable ASCII byte that no following byte can join.
bool IsLoneAscii(const uint8_t* bytes, uint32_t length, uint32_t pos) {
  return IsPlainAscii(bytes[pos]) && (pos + 1 == length || bytes[pos + 1] < 0x80);
}

int HexDigits(char32_t cp) {
  int digits = 4;
  while (digits < 6 && (cp >> (4 * digits)) != 0) ++digits;
  return digits;
}

// The stand-in's text: ^X, <9B> or <U+202E>; returns its length.
int StandInText(char32_t cp, char* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (cp < 0x20 || cp == 0x7F) {
    out[0] = '^';
    out[1] = static_cast<char>(cp == 0x7F ? '?' : cp + 0x40);
    return 2;
  }
  int n = 0;
  out[n++] = '<';
  int digits = 2;
  if (cp >= 0xA0) {
    out[n++] = 'U';
    out[n++] = '+';
    digits = HexDigits(cp);
  }
  for (int d = digits - 1; d >= 0; --d) out[n++] = kHex[(cp >> (4 * d)) & 0xF];
  out[n++] = '>';
  return n;
}

int StandInWidth(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return 2;
  if (cp < 0xA0) return 4;
  return 4 + HexDigits(cp);
}

// The units of one row. The character that ends a cluster has been decoded
// to find that end; it is kept for the next unit, which begins with it.
class UnitScanner {
 public:
  UnitScanner(const uint8_t* bytes, uint32_t length) : bytes_(bytes), length_(length) {}

  // The unit that begins at pos < length (a lone ASCII byte included).
  Unit Scan(uint32_t pos);

  // Most text: a printable character of the Basic Multilingual Plane that
  // is a cell of its own, nothing joining it. False for anything else, which
  // Scan then takes.
  bool Alone(uint32_t pos, char32_t* cp, int* width, uint32_t* end) {
    const uint8_t b = bytes_[pos];
    if (b == kColourEscape || (b < 0x80 && !IsPlainAscii(b))) return false;
    const Utf8Char c = DecodeAt(pos);
    if (!c.valid || c.code_point >= 0x10000) return false;
    const uint8_t bits = ClassOf(c.code_point);
    constexpr uint8_t kAlone = kClassEndsCluster | kClassPrintable;
    if ((bits & kAlone) != kAlone || (bits & kClassWidth) == 0) return false;
    const uint32_t after = pos + c.length;
    if (after < length_ && bytes_[after] >= 0x80 && bytes_[after] != kColourEscape) {
      const Utf8Char next = DecodeAt(after);
      ahead_at_ = after;
      ahead_ = next;
      if (next.valid && !IsControl(next.code_point)) {
        if (next.code_point >= 0x10000 || (ClassOf(next.code_point) & kClassJoins)) return false;
      }
    }
    *cp = c.code_point;
    *width = bits & kClassWidth;
    *end = after;
    return true;
  }

 private:
  Utf8Char DecodeAt(uint32_t pos) {
    if (pos == ahead_at_) return ahead_;
    const uint8_t b = bytes_[pos];
    return b < 0x80 ? Utf8Char{b, 1, true} : DecodeUtf8(bytes_ + pos, length_ - pos);
  }

  const uint8_t* bytes_;
  uint32_t length_;
  uint32_t ahead_at_ = UINT32_MAX;
  Utf8Char ahead_{0, 1, false};
};

Unit UnitScanner::Scan(uint32_t pos) {
  const uint8_t* bytes = bytes_;
  const uint32_t length = length_;
  if (bytes[pos] == kColourEscape) {
    if (pos + 1 < length) return {UnitKind::kEscape, 0, false, false, 0, pos + 2};
    return {UnitKind::kStray, 1, false, false, kColourEscape, pos + 1};
  }
  const Utf8Char first = DecodeAt(pos);
  if (!first.valid) return {UnitKind::kStray, 1, false, false, bytes[pos], pos + 1};
  const char32_t cp = first.code_point;
  if (cp == '\t') return {UnitKind::kTab, 0, false, false, cp, pos + 1};
  if (IsControl(cp)) {
    return {UnitKind::kStandIn, static_cast<uint8_t>(StandInWidth(cp)), false, false, cp, pos + first.length};
  }
  const bool in_table = cp < 0x10000;
  uint8_t bits = in_table ? ClassOf(cp) : 0;
  int width = in_table ? bits & kClassWidth : CharWidth(cp);
  const bool lead_blank = width == 0;
  if (lead_blank && !(in_table ? (bits & kClassPrintable) != 0 : IsPrintable(cp))) {
    return {UnitKind::kStandIn, static_cast<uint8_t>(StandInWidth(cp)), false, false, cp, pos + first.length};
  }
  uint32_t end = pos + first.length;
  bool single = true;
  char32_t prev = cp;
  int32_t state = 0;
  while (end < length) {
    if (bytes[end] == kColourEscape) break;
    const Utf8Char next = DecodeAt(end);
    ahead_at_ = end;
    ahead_ = next;
    if (!next.valid || IsControl(next.code_point)) break;
    if (end + next.length - pos > kMaxUnitBytes) break;
    const uint8_t next_bits = next.code_point < 0x10000 ? ClassOf(next.code_point) : 0;
    // Every pair inside a cluster goes through IsGraphemeBreak in order, so
    // its state is right; this only ends a cluster early where it must end.
    if ((bits & kClassEndsCluster) && next_bits && !(next_bits & kClassJoins)) break;
    if (IsGraphemeBreak(prev, next.code_point, &state)) break;
    width = std::max(width, next_bits ? next_bits & kClassWidth : CharWidth(next.code_point));
    bits = next_bits;
    end += next.length;
    prev = next.code_point;
    single = false;
  }
  width = std::clamp(width, 1, 2);
  return {UnitKind::kCluster, static_cast<uint8_t>(width), lead_blank, single, cp, end};
}

Cell ClusterCell(const uint8_t* bytes, const Unit& unit, uint32_t pos, const CellStyle& style) {
  const bool wide = unit.width == 2;
  if (unit.single && !unit.lead_blank) return Cell::Unicode(unit.code_point, style, wide);
  char text[kMaxUnitBytes + 1];
  size_t n = 0;
  if (unit.lead_blank) text[n++] = ' ';
  for (uint32_t i = pos; i < unit.end; ++i) text[n++] = static_cast<char>(bytes[i]);
  return Cell::Cluster(std::string_view(text, n), style, wide);
}

template <bool kOffsets, bool kPlainStyle>
int LayOutCp437(const uint8_t* bytes, uint32_t length, uint32_t skip, int width, const CellStyle& style,
                Cell* cells, uint32_t* offsets) {
  if (skip >= length) return 0;
  bytes += skip;
  const uint32_t count = std::min(length - skip, static_cast<uint32_t>(width));
  CellStyle current = style;
  int n = 0;
  uint32_t i = 0;
  while (i < count) {
    uint8_t b = bytes[i];
    uint32_t source = i;
    if (b == kColourEscape) {
      // The escape and its character need three counted bytes.
      if (i + 2 >= count) break;
      current.attribute = bytes[i + 1];
      b = bytes[i + 2];
      source = i + 2;
      i += 3;
    } else {
      ++i;
    }
    Cell cell = Cell::Cp437(b, current.attribute);
    if constexpr (!kPlainStyle) cell.set_style(current);
    cells[n] = cell;
    if constexpr (kOffsets) offsets[n] = skip + source;
    ++n;
  }
  return n;
}

template <bool kOffsets>
int LayOutUtf8(const uint8_t* bytes, uint32_t length, uint32_t skip, int width, const CellStyle& style,
               Cell* cells, uint32_t* offsets) {
  const uint64_t first = skip;
  const uint64_t last = first + static_cast<uint64_t>(width);  // columns first..last-1 are shown
  CellStyle current = style;
  uint64_t column = 0;
  uint32_t pos = 0;
  int n = 0;
  UnitScanner scanner(bytes, length);
  const bool plain_style = style == CellStyle{style.attribute};
  auto put = [&](Cell cell, uint32_t source) {
    cells[n] = cell;
    if constexpr (kOffsets) offsets[n] = source;
    ++n;
  };
  // Columns before the window: only their widths and escapes count.
  while (pos < length && column < first) {
    if (IsLoneAscii(bytes, length, pos)) {
      ++column;
      ++pos;
      continue;
    }
    char32_t cp;
    int cp_width;
    uint32_t end;
    if (scanner.Alone(pos, &cp, &cp_width, &end)) {
      // A wide character cut by the left edge leaves a blank.
      if (column + static_cast<uint64_t>(cp_width) > first) put(Cell::Unicode(' ', current), pos);
      column += static_cast<uint64_t>(cp_width);
      pos = end;
      continue;
    }
    const Unit unit = scanner.Scan(pos);
    uint64_t w = unit.width;
    if (unit.kind == UnitKind::kTab) w = kTabStop - column % kTabStop;
    if (unit.kind == UnitKind::kEscape) current.attribute = bytes[pos + 1];
    if (column + w > first) {
      // Cut by the left edge: what of it lies inside the window is drawn below.
      const uint64_t from = first - column;
      const uint64_t to = std::min<uint64_t>(w, last - column);
      char text[16];
      if (unit.kind == UnitKind::kStandIn) StandInText(unit.code_point, text);
      for (uint64_t k = from; k < to; ++k) {
        Cell cell = Cell::Unicode(' ', current);
        if (unit.kind == UnitKind::kStandIn) {
          CellStyle marked = current;
          marked.effects |= kEffectControl;
          cell = Cell::Unicode(static_cast<unsigned char>(text[k]), marked);
        }
        put(cell, pos);
      }
    }
    column += w;
    pos = unit.end;
  }
  while (pos < length && column < last) {
    if (IsLoneAscii(bytes, length, pos)) {
      // Printable ASCII is the same character in code page 437, whose cells
      // the terminal host writes from its table.
      Cell cell = Cell::Cp437(bytes[pos], current.attribute);
      if (!plain_style) cell.set_style(current);
      put(cell, pos);
      ++column;
      ++pos;
      continue;
    }
    const uint64_t room = last - column;
    char32_t cp;
    int cp_width;
    uint32_t end;
    if (scanner.Alone(pos, &cp, &cp_width, &end)) {
      if (static_cast<uint64_t>(cp_width) <= room) {
        put(Cell::Unicode(cp, current, cp_width == 2), pos);
        if (cp_width == 2) put(Cell::RightHalf(current), pos);
      } else {
        put(Cell::Unicode(' ', current), pos);  // a wide character cut by the right edge
      }
      column += static_cast<uint64_t>(cp_width);
      pos = end;
      continue;
    }
    const Unit unit = scanner.Scan(pos);
    switch (unit.kind) {
      case UnitKind::kEscape:
        current.attribute = bytes[pos + 1];
        break;
      case UnitKind::kTab: {
        const uint64_t w = kTabStop - column % kTabStop;
        for (uint64_t k = 0; k < w && k < room; ++k) put(Cell::Unicode(' ', current), pos);
        column += w;
        break;
      }
      case UnitKind::kStandIn: {
        char text[16];
        const int w = StandInText(unit.code_point, text);
        CellStyle marked = current;
        marked.effects |= kEffectControl;
        for (int k = 0; k < w && static_cast<uint64_t>(k) < room; ++k) {
          put(Cell::Unicode(static_cast<unsigned char>(text[k]), marked), pos);
        }
        column += static_cast<uint64_t>(w);
        break;
      }
      case UnitKind::kStray: {
        CellStyle marked = current;
        marked.effects |= kEffectControl;
        Cell cell = Cell::Cp437(static_cast<uint8_t>(unit.code_point), marked.attribute);
        cell.set_style(marked);
        put(cell, pos);
        ++column;
        break;
      }
      case UnitKind::kCluster:
        if (unit.width <= room) {
          put(ClusterCell(bytes, unit, pos, current), pos);
          if (unit.width == 2) put(Cell::RightHalf(current), pos);
        } else {
          put(Cell::Unicode(' ', current), pos);  // a wide character cut by the right edge
        }
        column += unit.width;
        break;
    }
    pos = unit.end;
  }
  return n;
}

}  // namespace

int LayOutRow(RowCode code, const uint8_t* bytes, uint32_t length, uint32_t skip, int width,
              const CellStyle& style, Cell* cells, uint32_t* offsets) {
  if (width <= 0 || length == 0) return 0;
  if (code == RowCode::kCp437) {
    const bool plain = style == CellStyle{style.attribute};
    if (offsets) {
      return plain ? LayOutCp437<true, true>(bytes, length, skip, width, style, cells, offsets)
                   : LayOutCp437<true, false>(bytes, length, skip, width, style, cells, offsets);
    }
    return plain ? LayOutCp437<false, true>(bytes, length, skip, width, style, cells, offsets)
                 : LayOutCp437<false, false>(bytes, length, skip, width, style, cells, offsets);
  }
  return offsets ? LayOutUtf8<true>(bytes, length, skip, width, style, cells, offsets)
                 : LayOutUtf8<false>(bytes, length, skip, width, style, cells, offsets);
}

int LayOutName(std::string_view name, int width, const CellStyle& style, Cell* cells) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const uint32_t length = static_cast<uint32_t>(name.size());
  CellStyle marked = style;
  marked.effects |= kEffectControl;
  int n = 0;
  for (uint32_t pos = 0; pos < length && n < width;) {
    uint32_t end = pos;
    while (end < length && bytes[end] != kColourEscape && bytes[end] != '\t') ++end;
    n += LayOutRow(RowCode::kUtf8, bytes + pos, end - pos, 0, width - n, style, cells + n);
    if (end == length || n >= width) break;
    if (bytes[end] == kColourEscape) {
      cells[n] = Cell::Cp437(kColourEscape, style.attribute);
      cells[n++].set_style(marked);
    } else {
      cells[n++] = Cell::Unicode('^', marked);
      if (n < width) cells[n++] = Cell::Unicode('I', marked);
    }
    pos = end + 1;
  }
  return n;
}

CellAttribute AttributeAfterRow(RowCode code, const uint8_t* bytes, uint32_t length, CellAttribute attribute) {
  // An escape's character in code page 437 is no lead; a 0xFF that ends the
  // row has no attribute.
  const uint32_t step = EscapeCharacterFollows(code) ? 3 : 2;
  for (uint32_t p = 0; p < length;) {
    const void* lead = std::memchr(bytes + p, kColourEscape, length - p);
    if (lead == nullptr) break;
    p = static_cast<uint32_t>(static_cast<const uint8_t*>(lead) - bytes);
    if (p + 1 >= length) break;
    attribute = bytes[p + 1];
    p += step;
  }
  return attribute;
}

RowStop StopWithin(RowCode code, const uint8_t* bytes, uint32_t length, uint32_t max_columns,
                   uint32_t max_bytes) {
  if (code == RowCode::kCp437) {
    const uint32_t n = std::min({length, max_columns, max_bytes});
    return {n, n};
  }
  const uint32_t byte_limit = std::min(length, max_bytes);
  uint64_t column = 0;
  uint32_t pos = 0;
  uint32_t escapes_from = 0;  // where the escapes right before pos begin
  bool after_escapes = false;
  bool by_columns = false;
  UnitScanner scanner(bytes, length);
  while (pos < byte_limit) {
    uint64_t w = 1;
    uint32_t end = pos + 1;
    bool escape = false;
    char32_t cp;
    int cp_width = 1;
    if (IsLoneAscii(bytes, length, pos) || scanner.Alone(pos, &cp, &cp_width, &end)) {
      w = static_cast<uint64_t>(cp_width);
    } else {
      const Unit unit = scanner.Scan(pos);
      w = unit.kind == UnitKind::kTab ? kTabStop - column % kTabStop : unit.width;
      end = unit.end;
      escape = unit.kind == UnitKind::kEscape;
    }
    if (end > byte_limit) break;
    if (escape) {
      if (!after_escapes) escapes_from = pos;
      after_escapes = true;
      pos = end;
      continue;
    }
    if (column + w > max_columns) {
      by_columns = true;
      break;
    }
    column += w;
    pos = end;
    after_escapes = false;
  }
  // Escapes go with their character; only a run that alone fills the bytes
  // allowed stays, so that a piece is never empty.
  if (pos < length && after_escapes && (escapes_from > 0 || by_columns)) pos = escapes_from;
  return {pos, static_cast<uint32_t>(std::min<uint64_t>(column, UINT32_MAX))};
}

}  // namespace tomeloom
