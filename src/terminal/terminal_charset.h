// The terminal's character set where the locale's is not UTF-8 (a locale
// such as de_DE.ISO-8859-1): characters into its bytes for the output, and
// its bytes into characters for the key decoder, through iconv.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tomeloom {

// Opens the set of this name (as nl_langinfo(CODESET) gives it); false when
// iconv knows no such set, and then none is open. A null or empty name
// closes the one open.
bool StartCharset(const char* name);

// The bytes of a UTF-8 text in the open set, in *bytes; false when no set is
// open or it lacks any character of the text.
bool ToCharset(std::string_view utf8, std::string* bytes);

// For KeyDecoder::SetCharset: the first character that bytes[0..count)
// hold. Returns the bytes it took, with the character in *character; 0 when
// the bytes begin one but it needs more; -1 when the first byte begins none.
// With no set open, each byte is the character of its value, as in ISO 8859-1.
int FromCharset(const uint8_t* bytes, int count, char32_t* character);

}  // namespace tomeloom
