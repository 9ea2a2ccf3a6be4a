#include "terminal/terminal_colours.h"

// Nearness is the plain distance in RGB: the cube's six levels are uneven
// (0, then 95 to 255 in steps of 40), so each channel takes the level
// nearest to it, and the grey ramp is offered beside the cube's colour.

#include <algorithm>

namespace tomeloom {
namespace {

// The 16 as xterm sets them by default, in ANSI order: what most terminals
// show for them, so what a colour is matched against.
constexpr uint32_t kSixteen[16] = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
                                   0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int Red(uint32_t rgb) { return static_cast<int>((rgb >> 16) & 0xFF); }
int Green(uint32_t rgb) { return static_cast<int>((rgb >> 8) & 0xFF); }
int Blue(uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

int Distance(uint32_t a, uint32_t b) {
  const int r = Red(a) - Red(b);
  const int g = Green(a) - Green(b);
  const int bl = Blue(a) - Blue(b);
  return r * r + g * g + bl * bl;
}

int NearestLevel(int value) {
  if (value < 48) return 0;
  if (value < 115) return 1;
  return (value - 35) / 40;
}

}  // namespace

uint32_t PaletteRgb(int index) {
  index &= 0xFF;
  if (index < 16) return kSixteen[index];
  if (index >= 232) {
    const uint32_t grey = static_cast<uint32_t>(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
  }
  const int cube = index - 16;
  return static_cast<uint32_t>(kCubeLevels[cube / 36]) << 16 | static_cast<uint32_t>(kCubeLevels[cube / 6 % 6]) << 8 |
         static_cast<uint32_t>(kCubeLevels[cube % 6]);
}

int Nearest256(uint32_t rgb) {
  rgb &= 0xFFFFFF;
  const int cube = 16 + 36 * NearestLevel(Red(rgb)) + 6 * NearestLevel(Green(rgb)) + NearestLevel(Blue(rgb));
  const int average = (Red(rgb) + Green(rgb) + Blue(rgb)) / 3;
  const int grey = 232 + (average < 3 ? 0 : std::min((average - 3) / 10, 23));
  return Distance(PaletteRgb(grey), rgb) < Distance(PaletteRgb(cube), rgb) ? grey : cube;
}

int Nearest16(uint32_t rgb) {
  rgb &= 0xFFFFFF;
  int best = 0;
  for (int i = 1; i < 16; ++i) {
    if (Distance(kSixteen[i], rgb) < Distance(kSixteen[best], rgb)) best = i;
  }
  return best;
}

}  // namespace tomeloom
