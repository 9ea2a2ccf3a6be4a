#include "screen/styled_text.h"

// One pass over the line. Runs of bytes that are neither ESC nor BS are
// copied whole (most of any line); an ESC is measured to its end and either
// applied (SGR) or dropped; a BS looks at the character shown last and the
// one after it. An overstrike replaces the last character shown, so the
// shown text only ever shrinks at its end. Nothing is allocated while the
// caller's vectors have room.

#include <algorithm>
#include <cstring>

#include "platform/unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tomeloom {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint32_t kNone = UINT32_MAX;
constexpr int kMaxSubparameters = 8;  // of one colon form; later ones are passed over

// The SGR parameters of one sequence, one at a time, with the colour forms
// that take the parameters after them.
class SgrReader {
 public:
  SgrReader(CellStyle& style, const CellStyle& base) : style_(style), base_(base) {}

  void Parameter(const uint32_t* sub, int n) {
    if (pending_ != 0 && n == 1 && TakePending(sub[0])) return;
    pending_ = 0;
    if (n > 1) {
      ColonForm(sub, n);
      return;
    }
    const uint32_t v = sub[0];
    switch (v) {
      case 0: style_ = base_; break;
      case 1: style_.effects |= kEffectBold; break;
      case 2: style_.effects |= kEffectDim; break;
      case 3: style_.effects |= kEffectItalic; break;
      case 4: case 21: style_.effects |= kEffectUnderline; break;
      case 7: style_.effects |= kEffectReverse; break;
      case 9: style_.effects |= kEffectStrike; break;
      case 22: style_.effects &= static_cast<uint8_t>(~(kEffectBold | kEffectDim)); break;
      case 23: style_.effects &= static_cast<uint8_t>(~kEffectItalic); break;
      case 24: style_.effects &= static_cast<uint8_t>(~kEffectUnderline); break;
      case 27: style_.effects &= static_cast<uint8_t>(~kEffectReverse); break;
      case 29: style_.effects &= static_cast<uint8_t>(~kEffectStrike); break;
      case 39: style_.foreground = base_.foreground; break;
      case 49: style_.background = base_.background; break;
      case 38: case 48: case 58:
        pending_ = v;
        kind_ = 0;
        break;
      default:
        if (v >= 30 && v <= 37) style_.foreground = kColourIndexed | (v - 30);
        if (v >= 40 && v <= 47) style_.background = kColourIndexed | (v - 40);
        if (v >= 90 && v <= 97) style_.foreground = kColourIndexed | (v - 90 + 8);
        if (v >= 100 && v <= 107) style_.background = kColourIndexed | (v - 100 + 8);
        break;
    }
  }

 private:
  void SetColour(uint32_t which, uint32_t colour) {
    if (which == 38) style_.foreground = colour;
    if (which == 48) style_.background = colour;
  }

  static bool IsByte(uint32_t v) { return v <= 255; }

  // 38;5;n and 38;2;r;g;b: true when v was one of the parameters they take.
  bool TakePending(uint32_t v) {
    if (kind_ == 0) {
      if (v != 5 && v != 2) return false;
      kind_ = v;
      got_ = 0;
      return true;
    }
    if (kind_ == 5) {
      if (IsByte(v)) SetColour(pending_, kColourIndexed | v);
      pending_ = 0;
      return true;
    }
    rgb_[got_++] = v;
    if (got_ == 3) {
      if (IsByte(rgb_[0]) && IsByte(rgb_[1]) && IsByte(rgb_[2])) {
        SetColour(pending_, kColourRgb | rgb_[0] << 16 | rgb_[1] << 8 | rgb_[2]);
      }
      pending_ = 0;
    }
    return true;
  }

  void ColonForm(const uint32_t* sub, int n) {
    const uint32_t v = sub[0];
    if (v == 4) {
      if (sub[1] == 0) style_.effects &= static_cast<uint8_t>(~kEffectUnderline);
      if (sub[1] >= 1 && sub[1] <= 5) style_.effects |= kEffectUnderline;
      return;
    }
    if (v != 38 && v != 48) return;
    if (sub[1] == 5 && n >= 3 && IsByte(sub[2])) SetColour(v, kColourIndexed | sub[2]);
    if (sub[1] == 2 && n >= 5) {
      // 38:2:space:r:g:b, or 38:2:r:g:b without the colour space.
      const uint32_t* rgb = n >= 6 ? sub + 3 : sub + 2;
      if (IsByte(rgb[0]) && IsByte(rgb[1]) && IsByte(rgb[2])) {
        SetColour(v, kColourRgb | rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
      }
    }
  }

  CellStyle& style_;
  const CellStyle& base_;
  uint32_t pending_ = 0;  // 38, 48 or 58 waiting for its kind or values
  uint32_t kind_ = 0;
  int got_ = 0;
  uint32_t rgb_[3] = {};
};

// Applies ESC [ params m, params being bytes[from..to) of digits, ';' and ':'.
void ApplySgr(const uint8_t* bytes, uint32_t from, uint32_t to, const CellStyle& base, CellStyle& style) {
  SgrReader reader(style, base);
  uint32_t sub[kMaxSubparameters] = {};
  int n = 1;
  uint32_t value = 0;
  for (uint32_t i = from;; ++i) {
    const uint8_t b = i < to ? bytes[i] : ';';
    if (b >= '0' && b <= '9') {
      value = std::min<uint32_t>(value * 10 + (b - '0'), 0xFFFF);
    } else if (b == ':') {
      if (n <= kMaxSubparameters) sub[n - 1] = value;
      ++n;
      value = 0;
    } else {
      if (n <= kMaxSubparameters) sub[n - 1] = value;
      reader.Parameter(sub, std::min(n, kMaxSubparameters));
      if (i >= to) break;
      n = 1;
      value = 0;
    }
  }
}

// One compare for most bytes: both lie below 0x1C.
inline bool IsMarkup(uint8_t b) { return b < 0x1C && (b == kEsc || b == kBackspace); }

bool IsCsiByte(uint8_t b) { return b >= 0x20 && b <= 0x3F; }  // parameters and intermediates
bool IsFinalByte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// Where an escape that begins at bytes[pos] == ESC ends, and whether it is
// an SGR to apply; end == pos + 1 and !drop for an ESC that stays.
struct Escape {
  uint32_t end;
  bool drop;
  bool sgr;
};

// A string's end: ST (ESC \), or BEL too for OSC; kNone at a line end.
uint32_t StringEnd(const uint8_t* bytes, uint32_t length, uint32_t from, bool bell_ends) {
  for (uint32_t i = from; i < length; ++i) {
    const uint8_t b = bytes[i];
    if (b == kLineFeed) return kNone;
    if (b == kBell && bell_ends) return i + 1;
    if (b == kEsc && i + 1 < length && bytes[i + 1] == '\\') return i + 2;
  }
  return kNone;
}

Escape MeasureEscape(const uint8_t* bytes, uint32_t length, uint32_t pos) {
  if (pos + 1 >= length) return {pos + 1, false, false};
  const uint8_t kind = bytes[pos + 1];
  if (kind == '[') {
    uint32_t i = pos + 2;
    bool plain = true;  // digits, ';' and ':' only
    while (i < length && IsCsiByte(bytes[i])) {
      const uint8_t b = bytes[i];
      plain = plain && ((b >= '0' && b <= '9') || b == ';' || b == ':');
      ++i;
    }
    if (i < length && IsFinalByte(bytes[i])) return {i + 1, true, plain && bytes[i] == 'm'};
    return {i, true, false};  // cut: dropped up to the byte that cut it
  }
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    const uint32_t end = StringEnd(bytes, length, pos + 2, kind == ']');
    if (end == kNone) return {pos + 1, false, false};
    return {end, true, false};
  }
  if (kind >= 0x20 && kind <= 0x2F) {
    uint32_t i = pos + 1;
    while (i < length && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
    if (i < length && bytes[i] >= 0x30 && bytes[i] <= 0x7E) ++i;
    return {i, true, false};
  }
  if (kind >= 0x30 && kind <= 0x7E) return {pos + 2, true, false};
  return {pos + 1, false, false};
}

// The character at bytes[pos]: its length, and whether it can be overstruck
// (shows something; no control, ESC or stray byte).
struct Char {
  uint32_t length;
  bool printable;
  bool wide;
};

Char CharAt(RowCode code, const uint8_t* bytes, uint32_t length, uint32_t pos) {
  const uint8_t b = bytes[pos];
  if (code == RowCode::kCp437 || b < 0x80) return {1, b >= 0x20 && b != 0x7F, false};
  const Utf8Char c = DecodeUtf8(bytes + pos, length - pos);
  if (!c.valid) return {1, false, false};
  return {c.length, !IsControl(c.code_point), CharWidth(c.code_point) == 2};
}

class Reader {
 public:
  Reader(RowCode code, const uint8_t* bytes, uint32_t length, const CellStyle& base, StyledText& out)
      : code_(code), bytes_(bytes), length_(length), base_(base), out_(out) {}

  void Run(const CellStyle& start) {
    style_ = start;
    uint32_t pos = 0;
    while (pos < length_) {
      const uint8_t b = bytes_[pos];
      if (b == kEsc) {
        pos = ReadEscape(pos);
      } else if (b == kBackspace) {
        pos = ReadBackspace(pos);
      } else {
        const uint32_t end = pos + 1 + static_cast<uint32_t>(FindMarkup(bytes_ + pos + 1, length_ - pos - 1));
        span_start_ = static_cast<uint32_t>(out_.shown.size());
        Append(pos, end - pos, pos);
        overstrike_at_ = end;
        pos = end;
      }
    }
    out_.source.push_back(length_);
    out_.end_style = style_;
  }

 private:
  // Shows bytes[from..from+n), their source offsets counted from source.
  void Append(uint32_t from, uint32_t n, uint32_t source) {
    AppendBytes(reinterpret_cast<const char*>(bytes_ + from), n, source, style_);
  }

  void AppendBytes(const char* bytes, uint32_t n, uint32_t source, const CellStyle& style) {
    const auto at = static_cast<uint32_t>(out_.shown.size());
    if (out_.runs.empty() || !(out_.runs.back().style == style)) out_.runs.push_back({at, style});
    out_.shown.append(bytes, n);
    const size_t s = out_.source.size();
    out_.source.resize(s + n);
    for (uint32_t i = 0; i < n; ++i) out_.source[s + i] = source + i;
  }

  uint32_t ReadEscape(uint32_t pos) {
    overstrike_at_ = kNone;
    const Escape e = MeasureEscape(bytes_, length_, pos);
    if (e.sgr) ApplySgr(bytes_, pos + 2, e.end - 1, base_, style_);
    if (!e.drop) Append(pos, 1, pos);
    return e.end;
  }

  // The last character shown, when it ends right before the BS at pos, lies
  // in the bytes right before it (no escape inside) and can be overstruck;
  // kNone otherwise.
  uint32_t LastCharStart(uint32_t pos) const {
    if (overstrike_at_ != pos || out_.shown.empty()) return kNone;
    const auto* shown = reinterpret_cast<const uint8_t*>(out_.shown.data());
    const auto size = static_cast<uint32_t>(out_.shown.size());
    uint32_t start = size - 1;
    if (code_ == RowCode::kUtf8) {
      while (start > span_start_ && size - start < 4 && (shown[start] & 0xC0) == 0x80) --start;
    }
    const Char c = CharAt(code_, shown, size, start);
    if (!c.printable || start + c.length != size) return kNone;
    return start;
  }

  uint32_t ReadBackspace(uint32_t pos) {
    const uint32_t start = LastCharStart(pos);
    overstrike_at_ = kNone;
    if (start == kNone || pos + 1 >= length_) {
      Append(pos, 1, pos);
      return pos + 1;
    }
    const auto size = static_cast<uint32_t>(out_.shown.size());
    const auto* shown = reinterpret_cast<const uint8_t*>(out_.shown.data());
    const Char last = CharAt(code_, shown, size, start);
    uint32_t next = pos + 1;
    // A wide character may be struck over after two backspaces, one a column.
    if (last.wide && bytes_[next] == kBackspace && next + 1 < length_) ++next;
    const Char over = CharAt(code_, bytes_, length_, next);
    if (!over.printable || bytes_[next] == kEsc) {
      Append(pos, 1, pos);
      return pos + 1;
    }
    const uint8_t* x = shown + start;
    const uint8_t* y = bytes_ + next;
    CellStyle style = out_.runs.back().style;  // the last character's
    if (last.length == over.length && std::memcmp(x, y, over.length) == 0) {
      style.effects |= kEffectBold;
    } else if ((last.length == 1 && *x == '_') || (over.length == 1 && *y == '_')) {
      style.effects |= kEffectUnderline;
    }
    // "X BS _" keeps X; every other stroke shows the later character.
    const bool keep_last = over.length == 1 && *y == '_' && !(last.length == 1 && *x == '_');
    char glyph[4];
    const uint32_t n = keep_last ? last.length : over.length;
    std::memcpy(glyph, keep_last ? x : y, n);
    const uint32_t source = out_.source[start];
    Truncate(start);
    span_start_ = start;
    AppendBytes(glyph, n, source, style);
    overstrike_at_ = next + over.length;
    return next + over.length;
  }

  void Truncate(uint32_t size) {
    out_.shown.resize(size);
    out_.source.resize(size);
    while (!out_.runs.empty() && out_.runs.back().begin >= size) out_.runs.pop_back();
  }

  RowCode code_;
  const uint8_t* bytes_;
  uint32_t length_;
  const CellStyle& base_;
  StyledText& out_;
  CellStyle style_;
  uint32_t overstrike_at_ = kNone;  // where a BS may strike over the last character shown
  uint32_t span_start_ = 0;         // where in the shown text the bytes before it begin
};

std::vector<uint32_t> layout_offsets;  // LayOutStyledRow's, when the caller wants none

}  // namespace

bool HoldsMarkup(const uint8_t* bytes, uint32_t length) {
  if (length == 0) return false;
  return std::memchr(bytes, kEsc, length) != nullptr || std::memchr(bytes, kBackspace, length) != nullptr;
}

size_t FindMarkup(const uint8_t* bytes, size_t length) {
  size_t i = 0;
#if defined(__SSE2__)
  // 32 bytes at a time: a whole read of a search is looked through.
  const __m128i esc = _mm_set1_epi8(static_cast<char>(kEsc));
  const __m128i backspace = _mm_set1_epi8(static_cast<char>(kBackspace));
  for (; i + 32 <= length; i += 32) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16));
    const __m128i hx = _mm_or_si128(_mm_cmpeq_epi8(x, esc), _mm_cmpeq_epi8(x, backspace));
    const __m128i hy = _mm_or_si128(_mm_cmpeq_epi8(y, esc), _mm_cmpeq_epi8(y, backspace));
    const unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(hx)) | static_cast<unsigned>(_mm_movemask_epi8(hy)) << 16;
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < length; ++i) {
    if (bytes[i] == kEsc || bytes[i] == kBackspace) return i;
  }
  return length;
}

void ReadStyledText(RowCode code, const uint8_t* bytes, uint32_t length, const CellStyle& base,
                    const CellStyle& start, StyledText& out) {
  out.shown.clear();
  out.source.clear();
  out.runs.clear();
  out.shown.reserve(length);
  out.source.reserve(static_cast<size_t>(length) + 1);
  Reader(code, bytes, length, base, out).Run(start);
}

uint32_t ShownOffset(const StyledText& text, uint32_t source_offset) {
  const auto it = std::lower_bound(text.source.begin(), text.source.end() - 1, source_offset);
  return static_cast<uint32_t>(it - text.source.begin());
}

const CellStyle& StyleAt(const StyledText& text, uint32_t shown_offset) {
  auto it = std::upper_bound(text.runs.begin(), text.runs.end(), shown_offset,
                             [](uint32_t offset, const StyleRun& run) { return offset < run.begin; });
  return (it - 1)->style;
}

int LayOutStyledRow(RowCode code, const StyledText& text, uint32_t skip, int width, Cell* cells,
                    uint32_t* offsets) {
  if (width <= 0 || text.shown.empty()) return 0;
  uint32_t* shown_offsets = offsets;
  if (!shown_offsets) {
    if (layout_offsets.size() < static_cast<size_t>(width)) layout_offsets.resize(static_cast<size_t>(width));
    shown_offsets = layout_offsets.data();
  }
  const int n = LayOutRow(code, text.shown, skip, width, text.runs.front().style, cells, shown_offsets);
  size_t run = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t at = shown_offsets[i];
    while (run + 1 < text.runs.size() && text.runs[run + 1].begin <= at) ++run;
    CellStyle style = text.runs[run].style;
    style.effects |= static_cast<uint8_t>(cells[i].style().effects & kEffectControl);
    cells[i].set_style(style);
    shown_offsets[i] = text.source[at];
  }
  return n;
}

}  // namespace tomeloom
