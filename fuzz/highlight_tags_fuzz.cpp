// HighlightTags on arbitrary lines.
//
// Whatever the line holds, the result fits in 255 bytes and ends in 0xFF only
// where the line itself did. On a line free of 0xFF and of the attribute bytes
// the escapes can be told from the text: each one is kept whole or cut away
// whole, and what is left, escapes removed, is the line itself, or a start of
// it when the escapes pushed its end out.
//
// A UTF-8 line counts characters where code page 437 counts bytes: with each
// byte from 0x80 up written as a character of two bytes, the UTF-8 form gives
// the same escapes in the same places.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/extract.h"
#include "platform/unicode.h"

namespace {

using tomeloom::ShortString;

constexpr uint8_t kEscape = 0xFF;
constexpr int kMostEscapes = 19;  // one for "Lists:", two for each other tag

bool IsAttribute(uint8_t b) {
  switch (b) {
    case 0x0B: case 0x0C: case 0x0E: case 0x0F: case 0x1A: case 0x1B:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x9F:
      return true;
    default:
      return false;
  }
}

void Check(bool holds, const char* what) {
  if (!holds) {
    __builtin_printf("broken: %s\n", what);
    std::abort();
  }
}

ShortString Highlighted(const uint8_t* data, size_t size) {
  ShortString line;
  line.Assign(data, size);
  tomeloom::HighlightTags(line);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ShortString in;
  in.Assign(data, size);

  ShortString out = Highlighted(in.data(), in.length());
  Check(out.length() <= 255, "length");
  if (!out.empty() && out[out.length() - 1] == kEscape) {
    Check(!in.empty() && in[in.length() - 1] == kEscape, "a 0xFF at the end that the line did not have");
  }

  std::string plain(in.view());
  for (char& c : plain) {
    if (static_cast<uint8_t>(c) == kEscape || IsAttribute(static_cast<uint8_t>(c))) c = '.';
  }
  out = Highlighted(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
  Check(out.empty() || out[out.length() - 1] != kEscape, "a lone 0xFF at the end");
  int escapes = 0;
  int attributes = 0;
  std::string text;
  for (int i = 0; i < out.length(); ++i) {
    if (out[i] == kEscape) {
      ++escapes;
    } else if (IsAttribute(out[i])) {
      ++attributes;
    } else {
      text += static_cast<char>(out[i]);
    }
  }
  Check(escapes == attributes, "an escape without its attribute");
  Check(escapes <= kMostEscapes, "too many escapes");
  Check(plain.compare(0, text.size(), text) == 0, "the text changed");
  if (plain.size() + 2 * kMostEscapes <= 255) Check(text == plain, "text lost without a cut");

  std::string no_escape(in.view());
  for (char& c : no_escape) {
    if (static_cast<uint8_t>(c) == kEscape) c = '.';
  }
  // Every 0xFF of the result begins an escape, and the byte after it is its
  // attribute: both stay bytes, the rest become characters.
  auto as_utf8 = [](std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const uint8_t b = static_cast<uint8_t>(bytes[i]);
      if (b == kEscape && i + 1 < bytes.size()) {
        out += bytes.substr(i, 2);
        ++i;
      } else if (b >= 0x80 && b != kEscape) {
        tomeloom::AppendUtf8(out, 0x400 + b);
      } else {
        out += static_cast<char>(b);
      }
    }
    return out;
  };
  out = Highlighted(reinterpret_cast<const uint8_t*>(no_escape.data()), no_escape.size());
  std::string utf8 = as_utf8(no_escape);
  tomeloom::HighlightTags(utf8);
  Check(utf8 == as_utf8(out.view()), "a UTF-8 line highlighted otherwise than its code page 437 twin");
  return 0;
}
