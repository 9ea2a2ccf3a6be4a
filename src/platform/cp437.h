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

// The byte that a character of a UTF-8 text becomes in code page 437: below
// U+0080 the code point itself, the no-break space a blank, a character of
// the upper half its byte, anything else '?'. The symbols that code page 437
// shows for control bytes become '?' too, and 0xFF is never given, so that a
// converted line gains no line end, end of text or colour escape.
uint8_t Cp437TextByte(char32_t code_point);

// A UTF-8 text in code page 437 through Cp437TextByte; the start of a
// character broken off becomes one '?', and a byte that begins none '?'.
std::string Utf8ToCp437Text(std::string_view utf8);

// Screen text: every byte as its glyph (control bytes as their graphic forms).
std::string Cp437ToUtf8(std::string_view bytes);

// A file name: bytes below 0x80 unchanged, the rest as their characters.
std::string Cp437NameToUtf8(std::string_view bytes);

}  // namespace tomeloom
