// Plain ASCII stand-ins for the code page 437 glyphs, for a terminal whose
// locale cannot show Unicode.
#pragma once

#include <cstdint>

namespace tomeloom {

// A printable ASCII character (0x20 to 0x7E) that looks like byte's glyph:
// frames as + - | (double lines as + = |), shades and blocks as : % #,
// accented letters as their base letter.
char AsciiGlyph(uint8_t byte);

}  // namespace tomeloom
