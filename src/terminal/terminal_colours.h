// Colours a terminal lacks, as the nearest it has: the 256 of xterm's
// palette as RGB, and the nearest of 256 or of 16 to any 24-bit colour.
#pragma once

#include <cstdint>

namespace tomeloom {

// The RGB (0xRRGGBB) that palette index 0-255 shows as: 0-15 xterm's 16
// in ANSI order (bit 0 red), 16-231 the 6 x 6 x 6 cube, 232-255 the grey
// ramp.
uint32_t PaletteRgb(int index);

// The nearest of indices 16-255 to an RGB colour: 0-15 are left out, since
// every terminal sets those as it pleases.
int Nearest256(uint32_t rgb);

// The nearest of the 16 (ANSI order) to an RGB colour.
int Nearest16(uint32_t rgb);

}  // namespace tomeloom
