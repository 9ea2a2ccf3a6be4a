// Moving a rectangle of the screen's cells up or down by whole rows.
#pragma once

#include <cstdint>

namespace tomeloom {

// Copies the cells of columns x1..x2, rows y1..y2 (1-based, whole screen; only
// the low bytes count on a screen of at most 255 columns or rows, as WriteAt
// takes positions) to the same columns n rows higher, characters and
// attributes together. The rows left behind keep what they held. A rectangle
// that is empty or not on the screen, or a move off the screen, does nothing.
void ScrollRegionUp(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t n);
// The same, n rows lower.
void ScrollRegionDown(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t n);

}  // namespace tomeloom
