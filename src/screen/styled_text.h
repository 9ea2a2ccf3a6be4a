// Text as programs write it for a terminal: what of a line's bytes is shown,
// and in what style.
//
// - SGR sequences (ESC [ params m) set the style: 30-37/90-97 and 40-47/
//   100-107 the 16 colours (as indexed colours 0-15, which the terminal shows
//   in its own palette), 38/48 with 5;n or 2;r;g;b (or the colon forms
//   38:5:n, 38:2::r:g:b and 38:2:r:g:b) 256 and 24-bit colours, 39/49 the
//   base style's colour again, 1 bold, 2 dim, 3 italic, 4 (4:1 to 4:5) and
//   21 underline, 7 reverse, 9 strike, and their resets 22 23 24 (4:0) 27 29;
//   0, an empty parameter and ESC[m give the base style. Parameters that mean
//   nothing here (blink, 58 and its colour, fonts) are passed over.
// - Every other escape sequence is dropped: a CSI of any final byte (and one
//   with a private marker or intermediates, 'm' included), ESC with any
//   intermediates and a final byte (charsets, keypad modes, resets), and the
//   strings OSC (ending in BEL or ST) and DCS, SOS, PM, APC (ending in ST).
// - A CSI cut by the end of the text or by a byte that cannot be in it (a
//   control, DEL, a byte of 0x80 or more) is dropped up to that byte, which
//   is then read as usual. A string with no end in the text is no string: its
//   ESC stays in the shown text, as does an ESC that begins no sequence.
// - Backspace overstrike as nroff writes it: "X BS X" is X in bold, "_ BS X"
//   and "X BS _" X underlined, "_ BS X BS X" both, also for characters of
//   several bytes (a wide one may take two BS); X shows once. "X BS Y" shows
//   Y. A BS with nothing to overstrike stays in the shown text.
// - Everything else is passed on as it is: TAB, LF and the other controls,
//   an ESC or BS that stays, stray bytes. The row rule shows controls as
//   stand-ins, so nothing shown can reach a terminal as a command.
// Every escape ends at a line end (LF), so a text of several lines reads as
// its lines one after the other; the style does carry over.
//
// In code page 437 overstrike goes by bytes, in UTF-8 by characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cell.h"
#include "screen/row_rule.h"

namespace tomeloom {

// The shown bytes from `begin` on (to the next run) take `style`.
struct StyleRun {
  uint32_t begin;
  CellStyle style;
};

// What a line shows. The vectors keep their room from one line to the next,
// so a reader reused for every line allocates only for a longer one.
struct StyledText {
  std::string shown;
  // source[i]: offset in the line of the character whose byte shown[i] is
  // (of its first copy, for an overstruck one); source[shown.size()] is the
  // line's length. Strictly increasing.
  std::vector<uint32_t> source;
  // Ascending, the first at 0; empty only when nothing is shown. Neighbours
  // differ in style.
  std::vector<StyleRun> runs;
  CellStyle end_style;  // the style after the last byte, for a text that goes on
};

// True when the bytes hold an ESC or a BS: without them the shown text is
// the bytes themselves, in the base style.
bool HoldsMarkup(const uint8_t* bytes, uint32_t length);
// The offset of the first ESC or BS in bytes[0..length), or length.
size_t FindMarkup(const uint8_t* bytes, size_t length);
inline bool HoldsMarkup(std::string_view text) {
  return HoldsMarkup(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

// Reads bytes[0..length) into out (whatever it held is replaced), starting in
// style `start`; an SGR reset goes back to `base`.
void ReadStyledText(RowCode code, const uint8_t* bytes, uint32_t length, const CellStyle& base,
                    const CellStyle& start, StyledText& out);
inline void ReadStyledText(RowCode code, std::string_view text, const CellStyle& base, StyledText& out) {
  ReadStyledText(code, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), base,
                 base, out);
}

// The offset in the shown text of the first shown byte at or after a line
// offset (shown.size() when none is).
uint32_t ShownOffset(const StyledText& text, uint32_t source_offset);

// The style of shown byte i < shown.size().
const CellStyle& StyleAt(const StyledText& text, uint32_t shown_offset);

// LayOutRow over the shown text, each cell in the style of its byte (a
// stand-in keeps its kEffectControl); offsets, unless null, are offsets in
// the line the text was read from.
int LayOutStyledRow(RowCode code, const StyledText& text, uint32_t skip, int width, Cell* cells,
                    uint32_t* offsets = nullptr);

}  // namespace tomeloom
