#include "platform/escaped_name.h"

// The one place that turns a name into message text. The decoder is the
// program's own (DecodeUtf8), so what counts as valid UTF-8 here is what the
// rest of the program reads as UTF-8.

#include "platform/unicode.h"

namespace tomeloom {
namespace {

// The characters that reorder the text around them where a terminal lays
// out right-to-left scripts: a name could turn the rest of its line round.
bool IsBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

void AppendEscaped(std::string& out, uint8_t b) {
  static const char kLetters[] = "abtnvfr";  // 0x07 to 0x0D
  out += '\\';
  if (b >= 0x07 && b <= 0x0D) {
    out += kLetters[b - 0x07];
    return;
  }
  out += static_cast<char>('0' + (b >> 6));
  out += static_cast<char>('0' + ((b >> 3) & 7));
  out += static_cast<char>('0' + (b & 7));
}

}  // namespace

std::string EscapedName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  size_t i = 0;
  while (i < name.size()) {
    const Utf8Char c = DecodeUtf8(name.substr(i));
    const std::string_view bytes = name.substr(i, c.length);
    i += c.length;
    if (c.valid && c.code_point == '\\') {
      out += "\\\\";
    } else if (c.valid && !IsControl(c.code_point) && !IsBidiControl(c.code_point)) {
      out += bytes;
    } else {
      for (char b : bytes) AppendEscaped(out, static_cast<uint8_t>(b));
    }
  }
  return out;
}

}  // namespace tomeloom
