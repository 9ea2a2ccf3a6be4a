// String helpers of the screen library.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace tomeloom {

// text written count times (only the low byte of count counts), cut to 255
// bytes. The text is read whole before the result is made.
ShortString RepeatString(const ShortString& text, uint16_t count);

// The one-byte text of byte: a frame glyph, a blank, a bar cell.
ShortString OneByte(uint8_t byte);

}  // namespace tomeloom
