// Shared types of the emulated PC: short strings, cell attributes, key codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tomeloom {

// One byte of text-mode colour: bits 0-3 foreground, 4-6 background, 7 blink.
using CellAttribute = uint8_t;

// A BIOS key: scan code in the high byte, character in the low byte (0 for keys
// that give no character).
using KeyCode = uint16_t;

// The one-byte key the widgets act on: a character, or a control code for an
// extended key (0 for one the translation table does not know).
using MenuKey = uint8_t;

// A byte string of at most 255 bytes, or of a smaller maximum declared when it
// is made. Every store keeps the first bytes up to the maximum. Assignment keeps
// the destination's maximum, as a fixed-size variable would. Indexing is 0-based;
// the texts are code page 437 bytes.
class ShortString {
 public:
  static constexpr int kCapacity = 255;

  constexpr ShortString() = default;
  constexpr explicit ShortString(uint8_t max_length) : max_(max_length) {}
  ShortString(std::string_view text) { Assign(text); }  // NOLINT: literals read as texts
  ShortString(const ShortString& other) = default;
  ShortString& operator=(const ShortString& other) {
    if (this != &other) Assign(other.data(), other.length());
    return *this;
  }
  ShortString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }

  uint8_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  uint8_t max_length() const { return max_; }
  const uint8_t* data() const { return bytes_; }
  uint8_t* data() { return bytes_; }
  uint8_t operator[](int i) const { return bytes_[i]; }
  uint8_t& operator[](int i) { return bytes_[i]; }
  std::string_view view() const {
    return std::string_view(reinterpret_cast<const char*>(bytes_), length_);
  }
  std::string str() const { return std::string(view()); }

  void Assign(const uint8_t* bytes, size_t count) {
    size_t n = count < max_ ? count : max_;
    std::memmove(bytes_, bytes, n);
    length_ = static_cast<uint8_t>(n);
  }
  void Assign(std::string_view text) {
    Assign(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  // Cuts or extends to n bytes (n at most the maximum); bytes gained are
  // whatever the storage held, so callers fill them.
  void SetLength(size_t n) { length_ = static_cast<uint8_t>(n < max_ ? n : max_); }
  void Append(uint8_t byte) {
    if (length_ < max_) bytes_[length_++] = byte;
  }
  void Append(std::string_view text) {
    for (char c : text) Append(static_cast<uint8_t>(c));
  }
  // Puts bytes in front of the byte at 0-based index pos (appends when pos is
  // at or past the end); what would pass the maximum is dropped from the end.
  void Insert(size_t pos, const uint8_t* bytes, size_t count);
  // Removes the byte at 0-based index pos, if there is one.
  void Erase(size_t pos);
  // 1-based position of the first occurrence of needle, 0 when there is none.
  size_t Find(std::string_view needle) const;

  friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const ShortString& a, const ShortString& b) { return a.view() == b.view(); }

 private:
  uint8_t max_ = kCapacity;
  uint8_t length_ = 0;
  uint8_t bytes_[kCapacity] = {};
};

inline void ShortString::Insert(size_t pos, const uint8_t* bytes, size_t count) {
  if (pos > length_) pos = length_;
  size_t total = length_ + count;
  if (total > max_) total = max_;
  // Move the tail right, keeping only what still fits.
  for (size_t i = total; i-- > pos + count;) bytes_[i] = bytes_[i - count];
  for (size_t i = 0; i < count && pos + i < total; ++i) bytes_[pos + i] = bytes[i];
  length_ = static_cast<uint8_t>(total);
}

inline void ShortString::Erase(size_t pos) {
  if (pos >= length_) return;
  std::memmove(bytes_ + pos, bytes_ + pos + 1, length_ - pos - 1);
  --length_;
}

inline size_t ShortString::Find(std::string_view needle) const {
  size_t at = view().find(needle);
  return at == std::string_view::npos ? 0 : at + 1;
}

// Turns a 1-based (column, row) into an index of the 80-column cell array.
constexpr int CellIndex(int column, int row) { return (row - 1) * 80 + (column - 1); }

}  // namespace tomeloom
