// Long lines wrapped onto rows of a given width, as less wraps them: a row
// takes whole characters (a letter with its marks, a wide character, a TAB,
// a stand-in) as long as they fit, and the one that does not begins the next
// row; colour escapes right before it go with it. Each row is laid out as a
// text of its own, so a TAB reaches the next multiple of 8 columns of its
// row. Rows are ranges of a line's shown bytes: the line's own bytes, or
// the shown text of a line with SGR codes or overstrike (StyledText).
#pragma once

#include <cstdint>
#include <vector>

#include "screen/row_rule.h"
#include "screen/styled_text.h"

namespace tomeloom {

// Where the row that begins at bytes[from] ends: at least one character on,
// length when from >= length. In code page 437
// a row of width bytes, never cutting a colour escape (0xFF, its attribute
// and its character).
uint32_t WrappedRowEnd(RowCode code, const uint8_t* bytes, uint32_t length, uint32_t from, int width);

// The rows of bytes[0..length): breaks gets each row's first byte and then
// length, so row k is breaks[k]..breaks[k + 1]; an empty line is one row.
// The vector keeps its room from one line to the next.
void WrapRows(RowCode code, const uint8_t* bytes, uint32_t length, int width, std::vector<uint32_t>& breaks);

// The shown bytes from..to of text as a text of their own, for a row of a
// wrapped line: source offsets stay those of the line, the styles those the
// bytes have in the whole.
void SliceStyledText(const StyledText& text, uint32_t from, uint32_t to, StyledText& out);

}  // namespace tomeloom
