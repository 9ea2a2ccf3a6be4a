// How the viewer reads a file's bytes: as code page 437, one byte a
// character, or as UTF-8: the row rule's two codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/row_rule.h"

namespace tomeloom {

using TextEncoding = RowCode;

// What the viewer is told: either encoding, or UTF-8 when the file's first
// kEncodingSample bytes are UTF-8 and code page 437 when not.
enum class EncodingChoice : uint8_t { kCp437, kUtf8, kByContent };

constexpr size_t kEncodingSample = 64 * 1024;

// Looks through a file's first bytes piece by piece: true while they are
// well-formed UTF-8 with the colour escapes left aside (pure ASCII too). A
// character or an escape cut by the end of a piece is taken up with the next
// one; one cut by the end of the last is counted as well-formed, since the
// bytes after it were not looked at.
class Utf8Sample {
 public:
  // Takes bytes[0, n) after the pieces before; false once the sample is not
  // UTF-8, when the rest need not be given.
  bool Add(const uint8_t* bytes, size_t n);
  // The verdict after the last piece.
  bool IsUtf8() const;

 private:
  bool Scan(const uint8_t* bytes, size_t n, size_t* used);

  uint8_t held_[4] = {};  // the start of a character (or a lone 0xFF) cut by the last piece's end
  size_t held_count_ = 0;
  bool attribute_next_ = false;  // the piece before ended with an escape's 0xFF
  bool valid_ = true;
};

// The verdict on bytes[0, n) as the whole sample.
bool IsUtf8Sample(const uint8_t* bytes, size_t n);

}  // namespace tomeloom
