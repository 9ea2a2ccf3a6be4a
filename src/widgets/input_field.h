// A fixed-width, one-row text field.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace tomeloom {

// Edits buffer in a field of maxlen cells at (column, row), 1-based inside the
// console window, drawn in attribute. Typing always inserts, pushing the last
// byte out; Enter and Esc both end the edit, with a click, and both keep the
// edits. The buffer comes back exactly maxlen bytes long, blank-padded (never
// trimmed); CurrentAttribute is as before; the cursor stays on where it was.
void EditField(uint8_t column, uint8_t row, ShortString& buffer, uint8_t maxlen, CellAttribute attribute);

// The same for a UTF-8 text: maxlen places of a character each, any printable
// character typed (Unicode keys are taken while it runs), drawn in display
// columns from (column, row), so a wide character takes two. The buffer
// comes back as the UTF-8 of exactly maxlen characters, blank-padded.
void EditField(uint8_t column, uint8_t row, std::string& utf8_buffer, uint8_t maxlen, CellAttribute attribute);

}  // namespace tomeloom
