// The framed, shadowed pop-up list over MenuText.
#pragma once

#include <cstdint>

namespace tomeloom {

// Shows MenuText[1..count] with the list's first entry cell at (column, row + 1)
// (1-based; row is the frame's top line), at most visible rows, entry initial
// highlighted (1..count). Pads entries 1..count in MenuText with blanks to the
// longest one's length, and leaves them so. Every key clicks; a key that does
// nothing clicks twice. Returns the entry chosen with Enter, or 0 for Esc. The
// cursor is off while it runs and on (lines 12 to 14) after.
uint16_t PickFromList(uint16_t column, uint16_t row, uint16_t count, uint16_t visible, uint16_t initial);

}  // namespace tomeloom
