// Many short texts kept one after another in one string: a list of 100000
// names costs their bytes and four more each, where a string of its own each
// would cost some forty.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tomeloom {

class TextList {
 public:
  // Entries are counted from 1.
  uint32_t count() const { return ends_.empty() ? 0 : static_cast<uint32_t>(ends_.size() - 1); }
  bool empty() const { return count() == 0; }
  std::string_view operator[](uint32_t entry) const {
    assert(entry >= 1 && entry <= count());
    return std::string_view(bytes_).substr(ends_[entry - 1], ends_[entry] - ends_[entry - 1]);
  }
  std::string_view back() const { return (*this)[count()]; }
  size_t bytes() const { return bytes_.size(); }
  // Where entry's text begins among all the bytes (count() + 1: their end).
  size_t Offset(uint32_t entry) const { return ends_.empty() ? 0 : ends_[entry - 1]; }

  void Add(std::string_view text) {
    if (ends_.empty()) ends_.push_back(0);
    bytes_.append(text);
    ends_.push_back(static_cast<uint32_t>(bytes_.size()));
  }
  void Clear() {
    bytes_.clear();
    ends_.clear();
  }
  void Reserve(uint32_t entries, size_t bytes) {
    ends_.reserve(entries + 1u);
    bytes_.reserve(bytes);
  }
  // Gives back what was reserved beyond what is held.
  void ShrinkToFit() {
    bytes_.shrink_to_fit();
    ends_.shrink_to_fit();
  }

 private:
  std::string bytes_;
  std::vector<uint32_t> ends_;  // where each entry ends, after a 0; empty while there is none
};

}  // namespace tomeloom
