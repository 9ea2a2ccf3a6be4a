// The framed, shadowed pop-up list over MenuText.
#pragma once

#include <cstdint>

namespace tomeloom {

// The keys a list takes besides Up, Down, Enter and Esc.
enum class ListKeys : uint8_t {
  kArrowsOnly,
  // Also PgDn and PgUp (a list's height of entries), Ctrl+PgDn and Ctrl+PgUp
  // (the last and the first entry), and typing: the characters typed within
  // a second of each other form a text, and the highlight moves to the next
  // entry that begins with it after its leading blank, whatever the letter
  // case; no such entry clicks twice.
  kPagesAndTyping,
};

// Shows MenuText[1..count] with the list's first entry cell at (column, row + 1)
// (1-based; row is the frame's top line), at most visible rows, entry initial
// highlighted (1..count). Pads entries 1..count in MenuText with blanks to the
// longest one's length, and leaves them so. Every key clicks; a key that does
// nothing clicks twice. Returns the entry chosen with Enter, or 0 for Esc. The
// cursor is off while it runs and on (lines 12 to 14) after.
uint32_t PickFromList(uint16_t column, uint16_t row, uint32_t count, uint16_t visible, uint32_t initial,
                      ListKeys keys = ListKeys::kArrowsOnly);

}  // namespace tomeloom
