// Code page 437 and Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unicode.h"

namespace tomeloom {

// What each byte shows on the PC screen.
extern const char32_t kCp437ToUnicode[256];

// The byte that shows this code point, or -1 when code page 437 has none.
int UnicodeToCp437(char32_t code_point);

// Screen text: every byte as its glyph (control bytes as their graphic forms).
std::string Cp437ToUtf8(std::string_view bytes);

// A file name: bytes below 0x80 unchanged, the rest as their characters.
std::string Cp437NameToUtf8(std::string_view bytes);

}  // namespace tomeloom
