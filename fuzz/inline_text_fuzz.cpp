// tomeloom-view -F's text for the terminal, from any bytes, in both kinds of
// locale.
//
// Input: the locale (bit 0 of the first byte: UTF-8), the terminal's width
// (the second byte), then the text.
//
// Checked: what goes to the terminal holds no control byte but TAB and LF,
// and an ESC only as the start of a whole SGR (ESC [ digits ; : m); in UTF-8
// it is well-formed UTF-8 with no C1 control, elsewhere it holds no byte
// 0x80 to 0x9F; text without controls or escapes comes out as it went in;
// and the fit on the screen never says yes for more rows than a larger
// screen takes, nor no for fewer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/inline_text.h"
#include "platform/unicode.h"

namespace {

using namespace tomeloom;

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "inline_text_fuzz: %s\n", what);
    std::abort();
  }
}

// The length of the SGR at out[i], 0 for none.
size_t Sgr(std::string_view out, size_t i) {
  if (i + 2 >= out.size() || out[i + 1] != '[') return 0;
  for (size_t j = i + 2; j < out.size(); ++j) {
    if (out[j] == 'm') return j + 1 - i;
    if (!(out[j] >= '0' && out[j] <= '9') && out[j] != ';' && out[j] != ':') return 0;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool utf8 = (data[0] & 1) != 0;
  const int columns = 1 + data[1] % 120;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string out = InlineText(text, utf8);
  bool plain = true;
  for (unsigned char c : text) plain &= c >= 0x20 && c != 0x7F && c < 0x80;
  if (plain) Check(out == text, "plain text kept");
  for (size_t i = 0; i < out.size();) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (c == 0x1B) {
      const size_t sgr = Sgr(out, i);
      Check(sgr > 0, "an ESC that begins no SGR");
      i += sgr;
      continue;
    }
    Check(c >= 0x20 || c == '\t' || c == '\n', "a control byte");
    Check(c != 0x7F, "DEL");
    if (!utf8) {
      Check(c < 0x80 || c >= 0xA0, "an 8-bit C1 control");
      ++i;
      continue;
    }
    const Utf8Char decoded = DecodeUtf8(std::string_view(out).substr(i));
    Check(decoded.valid, "no UTF-8");
    Check(decoded.code_point < 0x80 || !IsControl(decoded.code_point), "a C1 control");
    i += decoded.length;
  }
  for (int rows = 1; rows < 40; ++rows) {
    if (FitsInRows(out, columns, rows, utf8)) {
      Check(FitsInRows(out, columns, rows + 1, utf8), "fits, but not on more rows");
      break;
    }
  }
  return 0;
}
