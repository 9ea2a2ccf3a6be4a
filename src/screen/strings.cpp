/*
 * Builds ShortStrings from a repeated text or a single byte.
 */
#include "screen/strings.h"

namespace tomeloom {

ShortString RepeatString(const ShortString& text, uint16_t count) {
  ShortString result;
  unsigned times = static_cast<uint8_t>(count);
  unsigned n = text.length();
  unsigned total = n * times;
  if (total > ShortString::kCapacity) total = ShortString::kCapacity;
  uint8_t* out = result.data();
  // An empty text makes total 0, so the remainder by n is never taken; "ab" three times gives
  // total 6.
  for (unsigned i = 0; i < total; ++i) out[i] = text[static_cast<int>(i % n)];
  result.SetLength(total);
  return result;
}

ShortString OneByte(uint8_t byte) {
  ShortString text;
  text.Append(byte);
  return text;
}

}  // namespace tomeloom
