#include "terminal/terminal_output.h"

// A model of the terminal: each cell as it shows it (exactly a console cell,
// erased to a background, or unknown), the attributes in force, the cursor
// and the scroll region, each known or not. A frame compares the wanted
// cells with the model row by row (a row known exact is one comparison) and
// writes runs of the cells that differ, bridging short gaps where writing a
// few cells again costs less than moving over them. Every choice between
// ways of doing a thing (moving the cursor, a run of equal cells, a scroll)
// takes the one with the fewest bytes. Attributes stay as the last cell left
// them from one frame to the next; nothing is reset after a frame. An effect
// is switched off only by resetting them all (sgr0) and setting again what
// the next cell has: terminals agree on no other way off for every one.
//
// Relative cursor moves are used only where they cannot cross a margin of
// the scroll region, where a line feed or a reverse index would scroll and
// CUU or CUD would stop. Writing a row's last column leaves the cursor
// unknown, since terminals differ in where it then is.

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <string_view>
#include <vector>

#include "platform/ascii_glyphs.h"
#include "platform/cp437.h"
#include "terminal/terminal_charset.h"
#include "terminal/terminal_colours.h"
#include "terminal/terminal_tty.h"

namespace tomeloom {
namespace {

// The terminal's attributes, each from its own string in the description.
constexpr uint8_t kBold = 1;
constexpr uint8_t kBlink = 2;
constexpr uint8_t kReverse = 4;
constexpr uint8_t kDim = 8;
constexpr uint8_t kItalic = 16;
constexpr uint8_t kUnderline = 32;
constexpr uint8_t kStrike = 64;
constexpr int kFlagCount = 7;

// A colour as the terminal is told it: an index of its palette (0-255),
// kRgbColour | 0xRRGGBB, or none (a terminal without colours) or not known.
constexpr uint32_t kRgbColour = 0x01000000;
constexpr uint32_t kNoColour = 0xFFFFFFFF;
constexpr uint32_t kUnknownColour = 0xFFFFFFFE;

struct Style {
  uint32_t fg, bg;
  uint8_t flags;
  bool operator==(const Style&) const = default;
};

// ncv's bits for the effects that colours may cancel.
constexpr int kNcvUnderline = 2;
constexpr int kNcvDim = 16;
constexpr int kNcvItalic = 32768;

// Every combination of a cell's effects.
constexpr int kEffectCombinations = 128;

struct Glyph {
  uint8_t length;
  char bytes[4];
};

enum CellKind : uint8_t {
  kExact,    // shown holds the cell
  kErased,   // a blank erased to the background that shown holds
  kUnknown,  // anything
};

// About this many bytes of cells make a scroll worth its own bytes.
constexpr int kScrollCost = 12;
// Gaps of unchanged cells are written again up to this many bytes.
constexpr int kMaxBridgeBytes = 4;

struct Output {
  TerminalCaps caps;
  bool mouse = false;  // reporting on with the screen
  int colours = 0;
  int indexed = 0;      // 256 where the palette's indices 16-255 can be written, else 0
  bool rgb = false;     // 24-bit colours can be written
  bool direct = false;  // setaf and setab take RGB (0xRRGGBB) rather than an index
  bool erase_fills = false;  // erasing leaves the current background, which a blank can stand for

  bool ascii = false;  // no UTF-8: the locale's character set, else stand-ins
  Style styles[256];
  Glyph glyphs[256];
  bool blank[256];            // the glyph is a blank
  std::string reset_to[1 << kFlagCount];  // attributes off, then these flags on
  std::string set_flag[kFlagCount];
  std::string setaf[16], setab[16];
  uint8_t effect_flags[kEffectCombinations];  // the flags that show a cell's effects
  bool reverse_swaps = false;  // no reverse video: a control swaps its colours

  int columns = 0;
  int rows = 0;
  // The cells of the last frame, which the host repaints from; what the
  // terminal shows of each is its kind, erased cells the background of their
  // row's erase.
  std::vector<TerminalCell> shown;
  std::vector<uint8_t> kind;
  std::vector<uint8_t> row_exact;  // every cell of the row is kExact
  // Where each row's cells stand in shown and kind, so that a scroll moves
  // no cells; the background of each such place's last erase.
  std::vector<int> row_slot;
  std::vector<uint32_t> erased_bg;
  // A console row as the terminal is to show it, and the rows a scroll's
  // count found equal to the console's (kSameMoved, kSameInPlace).
  std::vector<TerminalCell> row_cells;
  std::vector<uint8_t> row_same;

  bool cursor_known = false;
  int cursor_row = 0;
  int cursor_column = 0;
  bool style_known = false;
  Style style = {kUnknownColour, kUnknownColour, 0};
  bool region_known = false;
  int region_top = 0;
  int region_bottom = 0;
  int cursor_visible = -1;  // as last set: 1 shown, 0 hidden, -1 not yet

  std::string frame;
  std::string scratch;
  std::string glyph_scratch;  // a Unicode cell's bytes
  char glyph_bytes[4];        // the same for a single character
};
Output out;

// CGA colour numbers (bit 0 blue, bit 2 red) to ANSI ones (bit 0 red).
constexpr uint8_t AnsiColour(int cga) {
  return static_cast<uint8_t>((cga & 0x0A) | ((cga & 1) << 2) | ((cga & 4) >> 2));
}

Style StyleOf(int attribute, int colours, const TerminalCaps& caps) {
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  Style style{kNoColour, kNoColour, 0};
  if ((attribute & 0x80) && !caps.blink.empty()) style.flags |= kBlink;
  if (colours == 16) {
    style.fg = AnsiColour(fg);
    style.bg = AnsiColour(bg);
  } else if (colours == 8) {
    style.fg = AnsiColour(fg & 7);
    style.bg = AnsiColour(bg);
    if ((fg & 8) && !caps.bold.empty()) style.flags |= kBold;
  } else {
    if (bg != 0 && !caps.rev.empty()) style.flags |= kReverse;
    if ((fg & 8) && !caps.bold.empty()) style.flags |= kBold;
  }
  return style;
}

// Text of this many columns in the locale's character set, in *into; false
// when the set lacks it. A character of one column must be one byte there:
// where a set of several bytes a character has one, its terminals are apt to
// give it two columns.
bool CharsetBytes(std::string_view utf8, int columns, std::string* into) {
  std::string bytes;
  if (!ToCharset(utf8, &bytes) || bytes.empty() || (columns == 1 && bytes.size() != 1)) return false;
  *into = std::move(bytes);
  return true;
}

// Without UTF-8: the glyph in the locale's character set (one byte), else
// its ASCII stand-in.
void SetGlyphs(bool ascii) {
  std::string utf8;
  std::string bytes;
  for (int byte = 0; byte < 256; ++byte) {
    Glyph& glyph = out.glyphs[byte];
    utf8.clear();
    AppendUtf8(utf8, kCp437ToUnicode[byte]);
    if (!ascii) {
      glyph.length = static_cast<uint8_t>(utf8.size());
      memcpy(glyph.bytes, utf8.data(), utf8.size());
    } else if (CharsetBytes(utf8, 1, &bytes)) {
      glyph.length = 1;
      glyph.bytes[0] = bytes[0];
    } else {
      glyph.length = 1;
      glyph.bytes[0] = AsciiGlyph(static_cast<uint8_t>(byte));
    }
    out.blank[byte] = glyph.length == 1 && glyph.bytes[0] == ' ';
  }
}

Cell AsCell(const TerminalCell& cell) { return Cell::WithGlyph(cell.glyph, cell.style); }
bool IsWide(const TerminalCell& cell) { return AsCell(cell).wide(); }
bool IsRightHalf(const TerminalCell& cell) { return AsCell(cell).right_half(); }

// An extended colour (kColourIndexed or kColourRgb) in place of the
// attribute's: as it is where the terminal can take it, else the nearest it
// has. Where bright is bold (8 colours) or there are no colours (bold, and
// reverse for a background), the attribute's part of those flags goes with
// its colour. A colour of no known kind leaves the attribute's.
void TakeColour(uint32_t colour, bool foreground, Style* style) {
  const uint32_t kind = colour & kColourKindMask;
  if (kind != kColourIndexed && kind != kColourRgb) return;
  const uint32_t value = colour & (kind == kColourIndexed ? 0xFF : 0xFFFFFF);
  uint32_t& into = foreground ? style->fg : style->bg;
  const bool rgb = kind == kColourRgb;
  const bool of_sixteen = !rgb && value < 16;
  if (!of_sixteen) {
    if (rgb && out.rgb) {
      into = kRgbColour | value;
      return;
    }
    if (!rgb && out.indexed == 256) {
      into = value;
      return;
    }
    if (!rgb && out.rgb) {
      into = kRgbColour | PaletteRgb(static_cast<int>(value));
      return;
    }
    if (rgb && out.indexed == 256) {
      into = static_cast<uint32_t>(Nearest256(value));
      return;
    }
  }
  const int ansi = of_sixteen ? static_cast<int>(value) : Nearest16(rgb ? value : PaletteRgb(static_cast<int>(value)));
  if (out.colours == 16) {
    into = static_cast<uint32_t>(ansi);
    return;
  }
  if (out.colours == 8) into = static_cast<uint32_t>(ansi & 7);
  if (foreground && !out.caps.bold.empty()) {
    style->flags = static_cast<uint8_t>((style->flags & ~kBold) | ((ansi & 8) ? kBold : 0));
  }
  if (!foreground && out.colours == 0 && !out.caps.rev.empty()) {
    style->flags = static_cast<uint8_t>((style->flags & ~kReverse) | (ansi != 0 ? kReverse : 0));
  }
}

Style StyleFor(const TerminalCell& cell) {
  const CellStyle& cell_style = cell.style;
  Style style = out.styles[cell_style.attribute];
  if (cell_style.effects == 0 && cell_style.foreground == 0 && cell_style.background == 0) return style;
  if (cell_style.foreground != 0) TakeColour(cell_style.foreground, true, &style);
  if (cell_style.background != 0) TakeColour(cell_style.background, false, &style);
  style.flags |= out.effect_flags[cell_style.effects & (kEffectCombinations - 1)];
  if ((cell_style.effects & (kEffectControl | kEffectReverse)) && out.reverse_swaps) {
    const uint32_t fg = style.fg;
    style.fg = style.bg;
    style.bg = fg < 16 ? (fg & 7) : fg;
  }
  return style;
}

// A Unicode cell's bytes: its text in UTF-8, or what the locale can show.
std::string_view UnicodeGlyph(const Cell& cell) {
  if (!cell.is_cluster() && !out.ascii) {
    // A character that shows as itself, as most do: its UTF-8 at once.
    const char32_t cp = cell.code_point();
    if (!IsControl(cp) && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF) && CharWidth(cp) != 0) {
      char* bytes = out.glyph_bytes;
      if (cp < 0x80) {
        bytes[0] = static_cast<char>(cp);
        return std::string_view(bytes, 1);
      }
      if (cp < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return std::string_view(bytes, 2);
      }
      if (cp < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
        bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return std::string_view(bytes, 3);
      }
      bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
      bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
      return std::string_view(bytes, 4);
    }
  }
  std::string& text = out.glyph_scratch;
  text.clear();
  const int columns = cell.wide() ? 2 : 1;
  if (cell.is_cluster()) {
    text = cell.cluster_text();
  } else {
    AppendUtf8(text, cell.code_point());
  }
  // A control would act on the terminal, not show.
  for (std::string_view rest = text; !rest.empty();) {
    const Utf8Char c = DecodeUtf8(rest);
    if (!c.valid || IsControl(c.code_point)) {
      text.assign(static_cast<size_t>(columns), '?');
      return text;
    }
    rest.remove_prefix(c.length);
  }
  const char32_t first = DecodeUtf8(text).code_point;
  if (!out.ascii) {
    // A mark with nothing to sit on would take no column.
    if (CharWidth(first) == 0) text.insert(0, 1, ' ');
    return text;
  }
  // With its marks where the set has them, else the letter alone.
  if (CharWidth(first) == columns) {
    if (CharsetBytes(text, columns, &text)) return text;
    std::string letter;
    AppendUtf8(letter, first);
    if (CharsetBytes(letter, columns, &text)) return text;
  }
  const int byte = UnicodeToCp437(first);
  text.assign(1, byte >= 0x20 && columns == 1 ? AsciiGlyph(static_cast<uint8_t>(byte)) : '?');
  if (columns == 2) text += ' ';
  return text;
}

std::string_view GlyphFor(const TerminalCell& terminal_cell) {
  const Cell cell = AsCell(terminal_cell);
  if (cell.is_cp437()) {
    const Glyph& glyph = out.glyphs[cell.byte()];
    return std::string_view(glyph.bytes, glyph.length);
  }
  if (cell.right_half()) return {};  // written with its wide cell
  return UnicodeGlyph(cell);
}

// A blank that an erase to its background leaves as it should be.
bool IsBlank(const TerminalCell& cell) {
  return cell.style.effects == 0 && cell.glyph < 256 && out.blank[cell.glyph];
}

// Where row's cells start in shown and kind.
int Base(int row) { return out.row_slot[row] * out.columns; }

bool Matches(int index, const TerminalCell& want) {
  switch (out.kind[index]) {
    case kExact:
      return out.shown[index] == want;
    case kErased:
      return IsBlank(want) && StyleFor(want).bg == out.erased_bg[index / out.columns];
    default:
      return false;
  }
}

void SetCell(int index, const TerminalCell& cell) {
  out.shown[index] = cell;
  out.kind[index] = kExact;
}

// Writing row's columns from..to over part of a wide glyph takes the rest of
// it off the terminal too, or not, as the terminal has it: that part becomes
// unknown.
void BreakPairs(int row, int from, int to) {
  const int base = Base(row);
  if (from > 0 && out.kind[base + from] == kExact && IsRightHalf(out.shown[base + from])) {
    out.kind[base + from - 1] = kUnknown;
  }
  if (to + 1 < out.columns && out.kind[base + to] == kExact && IsWide(out.shown[base + to])) {
    out.kind[base + to + 1] = kUnknown;
  }
}

// The row becomes erased to the current background (or unknown where that
// is not known).
void MarkErased(int row) {
  const bool known = out.erase_fills && out.style_known && out.style.bg < kUnknownColour;
  memset(&out.kind[Base(row)], known ? kErased : kUnknown, static_cast<size_t>(out.columns));
  out.erased_bg[out.row_slot[row]] = out.style.bg;
  out.row_exact[row] = 0;
  out.row_same[row] = 0;
}

// tparm parses its string again at every call, and a screen uses only a few
// expansions: they are kept, in a table indexed by a hash of the arguments,
// small enough that its use touches a page or two.
struct Expansion {
  int8_t which_plus_one;  // 0: empty; zero-filled, the table costs no memory until used
  uint8_t length;
  int16_t p1, p2;
  char text[12];
};
constexpr unsigned kExpansions = 256;
Expansion expansions[kExpansions];
bool expansions_used = false;

void Param(std::string* into, TerminalParam which, int p1, int p2 = 0) {
  const unsigned hash = (static_cast<unsigned>(which) * 0x9E3779B1u) ^ (static_cast<unsigned>(p1) * 0x85EBCA77u) ^
                        (static_cast<unsigned>(p2) * 0xC2B2AE3Du);
  Expansion& kept = expansions[(hash ^ (hash >> 16)) & (kExpansions - 1)];
  if (kept.which_plus_one == static_cast<int8_t>(which) + 1 && kept.p1 == p1 && kept.p2 == p2) {
    into->append(kept.text, kept.length);
    return;
  }
  const size_t start = into->size();
  AppendTerminalParam(into, which, p1, p2);
  const size_t length = into->size() - start;
  if (length <= sizeof kept.text && p1 == static_cast<int16_t>(p1) && p2 == static_cast<int16_t>(p2)) {
    kept.which_plus_one = static_cast<int8_t>(static_cast<int>(which) + 1);
    expansions_used = true;
    kept.p1 = static_cast<int16_t>(p1);
    kept.p2 = static_cast<int16_t>(p2);
    kept.length = static_cast<uint8_t>(length);
    memcpy(kept.text, into->data() + start, length);
  }
}

bool Has(TerminalParam which) { return out.caps.has[static_cast<int>(which)]; }

// ------------------------------------------------------------ attributes

// A colour of the palette through the description's setaf and setab; 24-bit
// ones too where those take RGB, but for the eight values that they take as
// the first colours of the palette, which go out as the SGR that terminals
// of 24-bit colour take, as do the rest where the description has no way.
void AppendColour(std::string* into, uint32_t colour, bool foreground) {
  if (colour < 16) {
    *into += foreground ? out.setaf[colour] : out.setab[colour];
    return;
  }
  if (colour < 256) {
    Param(into, foreground ? TerminalParam::kSetaf : TerminalParam::kSetab, static_cast<int>(colour));
    return;
  }
  if ((colour & kRgbColour) == 0) return;
  const uint32_t rgb = colour & 0xFFFFFF;
  if (out.direct && rgb >= 8) {
    Param(into, foreground ? TerminalParam::kSetaf : TerminalParam::kSetab, static_cast<int>(rgb));
    return;
  }
  char text[24];
  const int length = snprintf(text, sizeof text, "\x1b[%d;2;%u;%u;%um", foreground ? 38 : 48, (rgb >> 16) & 0xFF,
                              (rgb >> 8) & 0xFF, rgb & 0xFF);
  into->append(text, static_cast<size_t>(length));
}

void SetStyle(const Style& wanted) {
  if (out.style_known && out.style == wanted) return;
  const bool switch_off = !out.style_known || (out.style.flags & ~wanted.flags) != 0;
  if (switch_off) {
    out.frame += out.reset_to[wanted.flags];
    out.style.fg = out.style.bg = out.colours > 0 ? kUnknownColour : kNoColour;
  } else {
    const uint8_t added = static_cast<uint8_t>(wanted.flags & ~out.style.flags);
    for (int bit = 0; bit < kFlagCount; ++bit) {
      if (added & (1 << bit)) out.frame += out.set_flag[bit];
    }
  }
  if (out.colours > 0) {
    if (out.style.fg != wanted.fg) AppendColour(&out.frame, wanted.fg, true);
    if (out.style.bg != wanted.bg) AppendColour(&out.frame, wanted.bg, false);
  }
  out.style = wanted;
  out.style_known = true;
}

// ------------------------------------------------------------ cursor

// Whether a relative move from row from to row to stays clear of the scroll
// region's margins.
bool VerticalSafe(int from, int to) {
  if (!out.region_known) return false;
  if (to < from) return !(to < out.region_top && from >= out.region_top);
  return !(to > out.region_bottom && from <= out.region_bottom);
}

void Repeat(std::string* into, const std::string& text, int times) {
  for (int i = 0; i < times; ++i) *into += text;
}

// The shortest of the ways offered to it.
struct Shortest {
  std::string best;
  std::string candidate;
  void Offer() {
    if (!candidate.empty() && (best.empty() || candidate.size() < best.size())) best = candidate;
    candidate.clear();
  }
  bool AppendTo(std::string* into) const {
    if (best.empty()) return false;
    *into += best;
    return true;
  }
};

// n single steps (where they are few) and one counted step.
void OfferSteps(Shortest& ways, const std::string& one, TerminalParam many, int n) {
  if (!one.empty() && n <= 4) {
    Repeat(&ways.candidate, one, n);
    ways.Offer();
  }
  if (Has(many)) {
    Param(&ways.candidate, many, n);
    ways.Offer();
  }
}

// Appends the shortest way along the row from column from to column to;
// false (nothing appended) when the description offers none.
bool Horizontal(std::string* into, int from, int to) {
  if (from == to) return true;
  Shortest ways;
  if (Has(TerminalParam::kHpa)) {
    Param(&ways.candidate, TerminalParam::kHpa, to);
    ways.Offer();
  }
  const bool right = to > from;
  OfferSteps(ways, right ? out.caps.cuf1 : out.caps.cub1, right ? TerminalParam::kCuf : TerminalParam::kCub,
             right ? to - from : from - to);
  if (!right && !out.caps.cr.empty()) {
    ways.candidate = out.caps.cr;
    if (to > 0 && Has(TerminalParam::kCuf)) {
      Param(&ways.candidate, TerminalParam::kCuf, to);
    } else if (to > 0 && !out.caps.cuf1.empty() && to <= 4) {
      Repeat(&ways.candidate, out.caps.cuf1, to);
    } else if (to > 0) {
      ways.candidate.clear();
    }
    ways.Offer();
  }
  return ways.AppendTo(into);
}

// The same up or down the column; the caller has made sure that no margin
// of the scroll region lies between.
bool Vertical(std::string* into, int from, int to) {
  if (from == to) return true;
  Shortest ways;
  const bool down = to > from;
  OfferSteps(ways, down ? out.caps.cud1 : out.caps.cuu1, down ? TerminalParam::kCud : TerminalParam::kCuu,
             down ? to - from : from - to);
  return ways.AppendTo(into);
}

void MoveTo(int row, int column) {
  if (out.cursor_known && out.cursor_row == row && out.cursor_column == column) return;
  if (!out.caps.msgr && out.style_known && out.style.flags != 0) {
    // This terminal may not move with attributes on.
    out.frame += out.caps.sgr0;
    out.style_known = false;
  }
  std::string& best = out.scratch;
  best.clear();
  Param(&best, TerminalParam::kCup, row, column);
  if (out.cursor_known) {
    std::string candidate;
    if (row == out.cursor_row) {
      if (Horizontal(&candidate, out.cursor_column, column) && candidate.size() < best.size()) best = candidate;
    } else {
      if (VerticalSafe(out.cursor_row, row) && Vertical(&candidate, out.cursor_row, row) &&
          Horizontal(&candidate, out.cursor_column, column) && candidate.size() < best.size()) {
        best = candidate;
      }
      candidate.clear();
      if (Has(TerminalParam::kVpa)) {
        Param(&candidate, TerminalParam::kVpa, row);
        if (Horizontal(&candidate, out.cursor_column, column) && candidate.size() < best.size()) best = candidate;
      }
    }
  }
  out.frame += best;
  out.cursor_known = true;
  out.cursor_row = row;
  out.cursor_column = column;
}

void Advance(int count) {
  out.cursor_column += count;
  // At the last column the cursor waits to wrap, or has wrapped: not known.
  if (out.cursor_column >= out.columns) out.cursor_known = false;
}

// ------------------------------------------------------------ cells

bool BottomRightTrap(int row, int column) {
  return out.caps.am && !out.caps.xenl && row == out.rows - 1 && column == out.columns - 1;
}

// A wide cell takes its right half with it.
void PutCell(int row, int column, const TerminalCell& cell) {
  const int last = IsWide(cell) ? column + 1 : column;
  const bool trap = BottomRightTrap(row, last);
  if (trap && out.caps.rmam.empty()) {
    // It would scroll the screen: left as it is, and kept as the frame's.
    out.shown[Base(row) + column] = cell;
    out.kind[Base(row) + column] = kUnknown;
    return;
  }
  MoveTo(row, column);
  SetStyle(StyleFor(cell));
  if (trap) out.frame += out.caps.rmam;
  out.frame += GlyphFor(cell);
  if (trap) out.frame += out.caps.smam;
  BreakPairs(row, column, last);
  const int index = Base(row) + column;
  SetCell(index, cell);
  if (last > column) SetCell(index + 1, TerminalCell{Cell::RightHalf({}).glyph(), cell.style});
  Advance(last - column + 1);
}

// Whether the cells of row from column on are all wanted blank on this
// background, so that an erase to the line's end leaves them right.
bool BlankToRowEnd(const TerminalCell* want, int from, uint32_t bg) {
  for (int c = from; c < out.columns; ++c) {
    if (!IsBlank(want[c]) || StyleFor(want[c]).bg != bg) return false;
  }
  return true;
}

// Count equal cells from column (all of them within the run to run_end):
// written in fewer bytes than one by one when that can be done. True when
// they were written.
bool PutStretch(int row, int column, int count, int run_end, const TerminalCell* want) {
  const TerminalCell cell = want[column];
  if (IsWide(cell)) return false;
  const std::string_view glyph = GlyphFor(cell);
  const Style& style = StyleFor(cell);
  const int plain = count * static_cast<int>(glyph.size());
  const bool last_column = column + count == out.columns;
  if (last_column && BottomRightTrap(row, out.columns - 1)) return false;
  enum class Way { kPlain, kEraseLine, kEraseCharacters, kRepeat } way = Way::kPlain;
  size_t best = static_cast<size_t>(plain);
  std::string erase_characters;
  std::string repeat;
  const bool erasable = out.erase_fills && IsBlank(cell);
  if (erasable && column + count - 1 == run_end && !out.caps.el.empty() &&
      BlankToRowEnd(want + 0, column + count, style.bg) && out.caps.el.size() < best) {
    way = Way::kEraseLine;
    best = out.caps.el.size();
  }
  if (erasable && Has(TerminalParam::kEch)) {
    Param(&erase_characters, TerminalParam::kEch, count);
    size_t cost = erase_characters.size();
    // The cursor stays: going on after the erased cells costs a move.
    if (column + count <= run_end) cost += 4;
    if (cost < best) {
      way = Way::kEraseCharacters;
      best = cost;
    }
  }
  const char ascii = glyph[0];
  if (Has(TerminalParam::kRep) && glyph.size() == 1 && ascii >= 0x20 && ascii < 0x7F) {
    Param(&repeat, TerminalParam::kRep, ascii, count);
    if (!repeat.empty() && repeat.size() < best) {
      way = Way::kRepeat;
      best = repeat.size();
    }
  }
  if (way == Way::kPlain) return false;
  MoveTo(row, column);
  SetStyle(style);
  const int base = Base(row);
  BreakPairs(row, column, way == Way::kEraseLine ? out.columns - 1 : column + count - 1);
  switch (way) {
    // The erased cells are blanks on the wanted background, and are taken
    // for the wanted cells, whose foreground no one can see.
    case Way::kEraseLine:
      out.frame += out.caps.el;
      for (int c = column; c < out.columns; ++c) SetCell(base + c, want[c]);
      break;
    case Way::kEraseCharacters:
      out.frame += erase_characters;
      for (int c = column; c < column + count; ++c) SetCell(base + c, cell);
      break;
    case Way::kRepeat:
      out.frame += repeat;
      for (int c = column; c < column + count; ++c) SetCell(base + c, cell);
      Advance(count);
      break;
    case Way::kPlain:
      break;
  }
  return true;
}

void PutRun(int row, int from, int to, const TerminalCell* want) {
  int column = from;
  while (column <= to) {
    if (IsRightHalf(want[column])) {  // its wide cell has written it
      ++column;
      continue;
    }
    int count = 1;
    while (column + count <= to && want[column + count] == want[column]) ++count;
    if (count >= 3 && PutStretch(row, column, count, to, want)) {
      column += count;
      continue;
    }
    for (int i = 0; i < count; ++i) PutCell(row, column + i, want[column]);
    column += count;
  }
}

// Whether the unchanged cells from..to (exclusive) are cheaper to write
// again, in the attributes of the cell before them, than to move over.
bool CheapToWriteAgain(const TerminalCell* want, int from, int to) {
  const TerminalCell& before = want[from - 1];
  int bytes = 0;
  for (int c = from; c < to; ++c) {
    if (want[c].style != before.style) return false;
    bytes += static_cast<int>(GlyphFor(want[c]).size());
    if (bytes > kMaxBridgeBytes) return false;
  }
  return true;
}

// The wanted rows of a frame: a grid of terminal cells, or a console's own
// cells, made into terminal cells a row at a time where they differ from
// what is shown.
struct Wanted {
  const TerminalCell* grid = nullptr;
  const Cell* console = nullptr;

  // Whether shown_row is exactly want_row, in one comparison. A console row
  // equal to a shown row is one that ToTerminalRow leaves as it is. Cells
  // have no padding (TerminalCell): equal cells are equal bytes.
  bool Same(int want_row, int shown_row) const {
    const size_t at = static_cast<size_t>(want_row) * static_cast<size_t>(out.columns);
    const void* want = grid != nullptr ? static_cast<const void*>(grid + at) : static_cast<const void*>(console + at);
    return out.row_exact[shown_row] &&
           memcmp(want, &out.shown[Base(shown_row)],
                  static_cast<size_t>(out.columns) * sizeof(TerminalCell)) == 0;
  }
  const TerminalCell* Row(int want_row) const {
    const size_t at = static_cast<size_t>(want_row) * static_cast<size_t>(out.columns);
    if (grid != nullptr) return grid + at;
    ToTerminalRow(console + at, out.columns, out.row_cells.data());
    return out.row_cells.data();
  }
};

// Rows that a scroll's count found the same as wanted, moved or in place.
constexpr uint8_t kSameMoved = 1;
constexpr uint8_t kSameInPlace = 2;

void DrawRow(int row, const Wanted& wanted) {
  const int base = Base(row);
  if (out.row_same[row] != 0 || wanted.Same(row, row)) return;
  const TerminalCell* want = wanted.Row(row);
  int column = 0;
  while (column < out.columns) {
    if (Matches(base + column, want[column])) {
      // An erased blank is the wanted cell from now on: the row can become exact.
      SetCell(base + column, want[column]);
      ++column;
      continue;
    }
    int last = column;
    for (int c = column + 1; c < out.columns; ++c) {
      if (!Matches(base + c, want[c])) {
        last = c;
        continue;
      }
      int gap_end = c;
      while (gap_end < out.columns && Matches(base + gap_end, want[gap_end])) ++gap_end;
      if (gap_end == out.columns || !CheapToWriteAgain(want, c, gap_end)) break;
      last = gap_end;
      c = gap_end;
    }
    // A right half is written with its wide cell.
    if (column > 0 && IsRightHalf(want[column])) --column;
    PutRun(row, column, last, want);
    column = last + 1;
  }
  bool exact = true;
  for (int c = 0; c < out.columns && exact; ++c) exact = out.kind[base + c] == kExact;
  out.row_exact[row] = exact;
}

// Cells of row want_row that row shown_row does not show; same is set where
// the row is exactly the one wanted.
int Differences(int want_row, int shown_row, const Wanted& wanted, bool* same) {
  *same = wanted.Same(want_row, shown_row);
  if (*same) return 0;
  const TerminalCell* want = wanted.Row(want_row);
  const int base = Base(shown_row);
  int count = 0;
  if (out.row_exact[shown_row]) {
    const TerminalCell* shown = &out.shown[base];
    for (int c = 0; c < out.columns; ++c) count += shown[c] != want[c];
    return count;
  }
  for (int c = 0; c < out.columns; ++c) count += !Matches(base + c, want[c]);
  return count;
}

// The rows' places turn with the scroll; the places the scroll frees go to
// the rows it leaves.
void MoveModelRows(int top, int bottom, int shift) {
  const int n = shift < 0 ? -shift : shift;
  const int middle = shift < 0 ? top + n : bottom + 1 - n;
  std::rotate(out.row_slot.begin() + top, out.row_slot.begin() + middle, out.row_slot.begin() + bottom + 1);
  std::rotate(out.row_exact.begin() + top, out.row_exact.begin() + middle, out.row_exact.begin() + bottom + 1);
}

// Every row's cells back in their own place, row after row.
void PutRowsInOrder() {
  const size_t columns = static_cast<size_t>(out.columns);
  std::vector<uint8_t> kinds(columns);
  for (int start = 0; start < out.rows; ++start) {
    if (out.row_slot[start] == start) continue;
    // Follows the cycle: each place takes the cells of the row that belongs there.
    std::copy_n(&out.shown[start * columns], columns, out.row_cells.begin());
    memcpy(kinds.data(), &out.kind[start * columns], columns);
    const uint32_t bg = out.erased_bg[start];
    int place = start;
    for (;;) {
      const int from = out.row_slot[place];
      out.row_slot[place] = place;
      if (from == start) {
        std::copy_n(out.row_cells.begin(), columns, &out.shown[place * columns]);
        memcpy(&out.kind[place * columns], kinds.data(), columns);
        out.erased_bg[place] = bg;
        break;
      }
      std::copy_n(&out.shown[from * columns], columns, &out.shown[place * columns]);
      memcpy(&out.kind[place * columns], &out.kind[from * columns], columns);
      out.erased_bg[place] = out.erased_bg[from];
      place = from;
    }
  }
}

// The terminal scrolls rows top..bottom by shift; false when it cannot.
bool Scroll(int top, int bottom, int shift) {
  const int n = shift < 0 ? -shift : shift;
  if (Has(TerminalParam::kCsr) && (shift < 0 ? !out.caps.ind.empty() || Has(TerminalParam::kIndn)
                                             : !out.caps.ri.empty() || Has(TerminalParam::kRin))) {
    if (!out.region_known || out.region_top != top || out.region_bottom != bottom) {
      Param(&out.frame, TerminalParam::kCsr, top, bottom);
      out.region_known = true;
      out.region_top = top;
      out.region_bottom = bottom;
      out.cursor_known = false;  // setting the region homes the cursor on some terminals
    }
    MoveTo(shift < 0 ? bottom : top, out.cursor_known ? out.cursor_column : 0);
    const std::string& one = shift < 0 ? out.caps.ind : out.caps.ri;
    const TerminalParam many = shift < 0 ? TerminalParam::kIndn : TerminalParam::kRin;
    std::string repeated;
    if (!one.empty()) Repeat(&repeated, one, n);
    std::string counted;
    if (Has(many) && (repeated.empty() || n > 1)) Param(&counted, many, n);
    out.frame += repeated.empty() || (!counted.empty() && counted.size() < repeated.size()) ? counted : repeated;
    return true;
  }
  // Deleting lines above and inserting as many below moves the rows between
  // and leaves those further down where they were.
  const bool can_delete = !out.caps.dl1.empty() || Has(TerminalParam::kDl);
  const bool can_insert = !out.caps.il1.empty() || Has(TerminalParam::kIl);
  if (!can_delete || !can_insert || (out.region_known && (out.region_top != 0 || out.region_bottom != out.rows - 1))) {
    return false;
  }
  auto lines = [&](const std::string& one, TerminalParam many) {
    std::string counted;
    if (Has(many)) Param(&counted, many, n);
    std::string repeated;
    Repeat(&repeated, one, n);
    out.frame += counted.empty() || (!repeated.empty() && repeated.size() <= counted.size()) ? repeated : counted;
  };
  MoveTo(shift < 0 ? top : bottom - n + 1, 0);
  lines(out.caps.dl1, TerminalParam::kDl);
  MoveTo(shift < 0 ? bottom - n + 1 : top, 0);
  lines(out.caps.il1, TerminalParam::kIl);
  return true;
}

}  // namespace

// A Cell is its glyph and style, as a TerminalCell is: every present copies
// the rows whole and looks again only at wide cells and right halves.
static_assert(std::is_trivially_copyable_v<Cell> && std::is_trivially_copyable_v<TerminalCell> &&
              std::is_standard_layout_v<Cell> && std::is_standard_layout_v<TerminalCell> &&
              sizeof(Cell) == sizeof(TerminalCell) && sizeof(Cell) == sizeof(uint32_t) + sizeof(CellStyle) &&
              offsetof(TerminalCell, style) == sizeof(uint32_t));

void ToTerminalRow(const Cell* cells, int count, TerminalCell* into) {
  if (count <= 0) return;
  memcpy(static_cast<void*>(into), cells, static_cast<size_t>(count) * sizeof(Cell));
  for (int c = 0; c < count; ++c) {
    const Cell& cell = cells[c];
    if (!cell.wide_or_right_half()) continue;
    if (cell.right_half()) {
      // Only as the second column of the wide cell just before.
      if (c > 0 && cells[c - 1].wide()) {
        into[c].style = into[c - 1].style;
      } else {
        into[c].glyph = ' ';
      }
    } else if (cell.wide() && (c + 1 == count || !cells[c + 1].right_half())) {
      into[c].glyph = ' ';
    }
  }
}

void EndTerminalRow(TerminalCell* row, int count) {
  if (count > 0 && IsWide(row[count - 1])) row[count - 1].glyph = ' ';
}

void StartOutput(const TerminalCaps& caps, bool utf8) {
  out.caps = caps;
  if (expansions_used) memset(expansions, 0, sizeof expansions);
  expansions_used = false;
  out.colours = 0;
  const bool colour_strings = Has(TerminalParam::kSetaf) && Has(TerminalParam::kSetab);
  if (colour_strings && caps.max_colours >= 16 && caps.colour_pairs >= 1 + 16 * 8) {
    out.colours = 16;
  } else if (colour_strings && caps.max_colours >= 8 && caps.colour_pairs >= 64) {
    out.colours = 8;
  }
  // ncurses' direct-colour descriptions: colors is 2^24 and setaf takes the
  // RGB itself, so the palette's indices beyond 7 cannot be asked for.
  out.direct = out.colours > 0 && caps.max_colours >= 0x1000000;
  out.rgb = out.colours > 0 && (caps.rgb || out.direct);
  out.indexed = out.colours > 0 && !out.direct && caps.max_colours >= 256 ? 256 : 0;
  out.erase_fills = caps.bce && out.colours > 0;
  for (int attribute = 0; attribute < 256; ++attribute) out.styles[attribute] = StyleOf(attribute, out.colours, caps);
  SetGlyphs(!utf8);
  out.ascii = !utf8;
  const std::string* flag_strings[kFlagCount] = {&caps.bold, &caps.blink, &caps.rev, &caps.dim,
                                                 &caps.sitm, &caps.smul, &caps.smxx};
  for (int bit = 0; bit < kFlagCount; ++bit) out.set_flag[bit] = *flag_strings[bit];
  for (int flags = 0; flags < (1 << kFlagCount); ++flags) {
    out.reset_to[flags] = caps.sgr0;
    for (int bit = 0; bit < kFlagCount; ++bit) {
      if (flags & (1 << bit)) out.reset_to[flags] += out.set_flag[bit];
    }
  }
  // Where colours cancel an effect, the colours win, as ncurses has it.
  const int cancelled = out.colours > 0 ? caps.ncv : 0;
  auto flag_if = [&](uint8_t flag, const std::string& text, int ncv_bit) -> uint8_t {
    return !text.empty() && (cancelled & ncv_bit) == 0 ? flag : 0;
  };
  const uint8_t bold = flag_if(kBold, caps.bold, 0);
  const uint8_t dim = flag_if(kDim, caps.dim, kNcvDim);
  const uint8_t italic = flag_if(kItalic, caps.sitm, kNcvItalic);
  const uint8_t underline = flag_if(kUnderline, caps.smul, kNcvUnderline);
  const uint8_t reverse = flag_if(kReverse, caps.rev, 0);
  const uint8_t strike = flag_if(kStrike, caps.smxx, 0);
  for (int effects = 0; effects < kEffectCombinations; ++effects) {
    uint8_t flags = 0;
    if (effects & kEffectBold) flags |= bold;
    if (effects & kEffectDim) flags |= dim;
    if (effects & kEffectItalic) flags |= italic;
    if (effects & kEffectUnderline) flags |= underline;
    if (effects & (kEffectReverse | kEffectControl)) flags |= reverse;
    if (effects & kEffectStrike) flags |= strike;
    out.effect_flags[effects] = flags;
  }
  out.reverse_swaps = caps.rev.empty() && out.colours > 0;
  for (int colour = 0; colour < 16; ++colour) {
    out.setaf[colour].clear();
    out.setab[colour].clear();
    if (colour >= out.colours) continue;
    if (out.direct && colour >= 8) {
      // Not in the description's setaf: the bright colours' own SGR.
      out.setaf[colour] = "\x1b[" + std::to_string(90 + colour - 8) + "m";
      out.setab[colour] = "\x1b[" + std::to_string(100 + colour - 8) + "m";
      continue;
    }
    Param(&out.setaf[colour], TerminalParam::kSetaf, colour);
    Param(&out.setab[colour], TerminalParam::kSetab, colour);
  }
  // tparm keeps a parsed copy of each string from its first use on: that
  // first use is made here rather than on a key.
  std::string ignored;
  for (int which = 0; which < static_cast<int>(TerminalParam::kCount); ++which) {
    AppendTerminalParam(&ignored, static_cast<TerminalParam>(which), 1, 1);
  }
  out.frame.clear();
  out.frame.reserve(16384);
  ForgetTerminal();
}

void SetOutputSize(int columns, int rows) {
  const size_t cells = static_cast<size_t>(columns) * static_cast<size_t>(rows);
  // The last frame stays, for a repaint, while the size does.
  if (columns != out.columns || rows != out.rows || out.shown.size() != cells) {
    out.shown.assign(cells, TerminalBlank(0));
    out.row_slot.resize(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row) out.row_slot[static_cast<size_t>(row)] = row;
  }
  out.columns = columns;
  out.rows = rows;
  out.kind.assign(cells, kUnknown);
  out.row_exact.assign(static_cast<size_t>(rows), 0);
  out.erased_bg.assign(static_cast<size_t>(rows), 0);
  out.row_same.assign(static_cast<size_t>(rows), 0);
  out.row_cells.assign(static_cast<size_t>(columns), TerminalBlank(0));
  // A resize resets the scroll region, and may move the cursor.
  out.region_known = false;
  out.cursor_known = false;
}

void ForgetTerminal() {
  out.cursor_known = false;
  out.style_known = false;
  out.style = Style{kUnknownColour, kUnknownColour, 0};
  out.region_known = false;
  out.cursor_visible = -1;
  for (uint8_t& k : out.kind) k = kUnknown;
  for (uint8_t& exact : out.row_exact) exact = 0;
  for (uint8_t& same : out.row_same) same = 0;
}

void SetMouseReporting(bool on) { out.mouse = on; }

void AddEnterScreen() {
  out.frame += out.caps.smcup;
  AddKeyModes();
}

void AddKeyModes() {
  out.frame += out.caps.smkx;
  if (out.mouse) out.frame += out.caps.mouse_on;
}

void AddClearScreen() {
  // The region that the last program left is not ours to trust.
  if (Has(TerminalParam::kCsr) && out.rows > 0) {
    Param(&out.frame, TerminalParam::kCsr, 0, out.rows - 1);
    out.region_known = true;
    out.region_top = 0;
    out.region_bottom = out.rows - 1;
    out.cursor_known = false;
  } else if (!Has(TerminalParam::kCsr)) {
    out.region_known = true;
    out.region_top = 0;
    out.region_bottom = out.rows - 1;
  }
  if (!out.erase_fills || out.caps.clear.empty()) return;
  SetStyle(out.styles[0x07]);
  out.frame += out.caps.clear;
  for (int row = 0; row < out.rows; ++row) MarkErased(row);
  out.cursor_known = true;
  out.cursor_row = 0;
  out.cursor_column = 0;
}

namespace {

// Only the rows found the same in the way chosen stay marked so.
void KeepSame(uint8_t which) {
  for (uint8_t& same : out.row_same) same &= which;
}

void ScrollWanted(int top, int bottom, int shift, const Wanted& wanted) {
  std::fill(out.row_same.begin(), out.row_same.end(), 0);
  if (top < 0) top = 0;
  if (bottom > out.rows - 1) bottom = out.rows - 1;
  const int height = bottom - top + 1;
  const int n = shift < 0 ? -shift : shift;
  if (n == 0 || n >= height) return;
  // Worth it only when the moved rows then need fewer cells written; the
  // count without the scroll stops as soon as it is known to be more.
  bool same = false;
  int with = 0;
  for (int row = top; row <= bottom; ++row) {
    const int from = row - shift;
    if (from < top || from > bottom) {
      with += out.columns;
      continue;
    }
    with += Differences(row, from, wanted, &same);
    if (same) out.row_same[row] |= kSameMoved;
  }
  int without = 0;
  for (int row = top; row <= bottom && without <= with + kScrollCost; ++row) {
    without += Differences(row, row, wanted, &same);
    if (same) out.row_same[row] |= kSameInPlace;
  }
  if (without <= with + kScrollCost) {
    KeepSame(kSameInPlace);
    return;
  }
  // What the scroll leaves is erased to the current background: let that be
  // the background of the first cell to go there, with no effect on that a
  // terminal might fill with.
  const int left_top = shift < 0 ? bottom - n + 1 : top;
  if (out.erase_fills) {
    Style style = StyleFor(wanted.Row(left_top)[0]);
    style.flags &= kBold | kBlink;
    SetStyle(style);
  }
  if (!Scroll(top, bottom, shift)) {
    KeepSame(kSameInPlace);
    return;
  }
  KeepSame(kSameMoved);
  MoveModelRows(top, bottom, shift);
  for (int row = left_top; row < left_top + n; ++row) MarkErased(row);
}

void DrawWanted(const Wanted& wanted, int cursor_column, int cursor_row, bool cursor_visible) {
  if (!cursor_visible && out.cursor_visible != 0) {
    out.frame += out.caps.civis;
    out.cursor_visible = 0;
  }
  if (!out.region_known && out.rows > 0) AddClearScreen();
  for (int row = 0; row < out.rows; ++row) DrawRow(row, wanted);
  std::fill(out.row_same.begin(), out.row_same.end(), 0);
  if (cursor_visible) {
    MoveTo(cursor_row, cursor_column);
    if (out.cursor_visible != 1) {
      out.frame += out.caps.cnorm;
      out.cursor_visible = 1;
    }
  }
}

Wanted GridOf(const TerminalCell* grid) {
  Wanted wanted;
  wanted.grid = grid;
  return wanted;
}

Wanted ConsoleOf(const Cell* cells) {
  Wanted wanted;
  wanted.console = cells;
  return wanted;
}

}  // namespace

void ScrollRows(int top, int bottom, int shift, const TerminalCell* wanted) {
  ScrollWanted(top, bottom, shift, GridOf(wanted));
}

void DrawCells(const TerminalCell* wanted, int cursor_column, int cursor_row, bool cursor_visible) {
  DrawWanted(GridOf(wanted), cursor_column, cursor_row, cursor_visible);
}

void ScrollConsoleRows(int top, int bottom, int shift, const Cell* cells) {
  ScrollWanted(top, bottom, shift, ConsoleOf(cells));
}

void DrawConsoleCells(const Cell* cells, int cursor_column, int cursor_row, bool cursor_visible) {
  DrawWanted(ConsoleOf(cells), cursor_column, cursor_row, cursor_visible);
}

const TerminalCell* ShownCells() {
  PutRowsInOrder();
  return out.shown.data();
}

void AddBell() { out.frame += out.caps.bel; }

void FlushFrame() {
  if (out.frame.empty()) return;
  TtyWrite(out.frame.data(), out.frame.size());
  out.frame.clear();
}

std::string LeaveBytes() {
  std::string bytes;
  if (Has(TerminalParam::kCsr) && out.rows > 0) Param(&bytes, TerminalParam::kCsr, 0, out.rows - 1);
  bytes += out.caps.sgr0;
  bytes += out.caps.cnorm;
  bytes += out.caps.rmkx;
  if (out.mouse) bytes += out.caps.mouse_off;
  if (out.caps.rmcup.empty() && !out.caps.clear.empty() && !out.caps.keep_last_frame) {
    // No alternate screen to leave: the shell starts on a clear one, not
    // over the last frame.
    bytes += out.caps.clear;
  } else if (out.caps.rmcup.empty() && out.rows > 0) {
    Param(&bytes, TerminalParam::kCup, out.rows - 1, 0);
    bytes += out.caps.el;
  }
  bytes += out.caps.rmcup;
  return bytes;
}

}  // namespace tomeloom
