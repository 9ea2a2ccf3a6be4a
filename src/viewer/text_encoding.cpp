#include "viewer/text_encoding.h"

#include <cstring>

#include "platform/unicode.h"

namespace tomeloom {

namespace {


// Whether bytes[0, n) are the start of a well-formed character that needs
// more bytes than n: what the bytes after them would complete.
bool CutShort(const uint8_t* bytes, size_t n) {
  const int length = Utf8Length(bytes[0]);
  if (length <= 1 || n >= static_cast<size_t>(length)) return false;
  // The bytes missing are put in as the smallest that may follow.
  uint8_t whole[4];
  std::memcpy(whole, bytes, n);
  for (size_t i = n; i < static_cast<size_t>(length); ++i) {
    whole[i] = i == 1 && bytes[0] == 0xE0 ? 0xA0 : i == 1 && bytes[0] == 0xF0 ? 0x90 : 0x80;
  }
  return DecodeUtf8(whole, static_cast<size_t>(length)).valid;
}

}  // namespace

bool Utf8Sample::Scan(const uint8_t* bytes, size_t n, size_t* used) {
  size_t i = 0;
  while (i < n) {
    const void* lead = std::memchr(bytes + i, kColourEscape, n - i);
    const size_t stop = lead ? static_cast<size_t>(static_cast<const uint8_t*>(lead) - bytes) : n;
    size_t bad = 0;
    if (!IsValidUtf8(bytes + i, stop - i, &bad)) {
      const size_t at = i + bad;
      // Only the end of the piece may cut a character; an escape may not.
      if (stop == n && CutShort(bytes + at, n - at)) {
        *used = at;
        return true;
      }
      return false;
    }
    if (stop == n) break;
    if (stop + 1 == n) {
      attribute_next_ = true;
      break;
    }
    i = stop + 2;  // the escape and its attribute
  }
  *used = n;
  return true;
}

bool Utf8Sample::Add(const uint8_t* bytes, size_t n) {
  if (!valid_) return false;
  if (n == 0) return true;
  if (attribute_next_) {
    attribute_next_ = false;
    ++bytes;
    --n;
  }
  if (held_count_ > 0) {
    // The character cut by the last piece, completed from this one.
    const size_t length = static_cast<size_t>(Utf8Length(held_[0]));
    const size_t take = length - held_count_ < n ? length - held_count_ : n;
    std::memcpy(held_ + held_count_, bytes, take);
    held_count_ += take;
    bytes += take;
    n -= take;
    if (held_count_ < length) {
      valid_ = CutShort(held_, held_count_);
      return valid_;
    }
    valid_ = DecodeUtf8(held_, length).valid;
    held_count_ = 0;
    if (!valid_) return false;
  }
  size_t used = 0;
  if (!Scan(bytes, n, &used)) {
    valid_ = false;
    return false;
  }
  held_count_ = n - used;
  std::memcpy(held_, bytes + used, held_count_);
  return true;
}

bool Utf8Sample::IsUtf8() const { return valid_; }

bool IsUtf8Sample(const uint8_t* bytes, size_t n) {
  Utf8Sample sample;
  sample.Add(bytes, n);
  return sample.IsUtf8();
}

}  // namespace tomeloom
