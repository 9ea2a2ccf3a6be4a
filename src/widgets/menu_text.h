// The list menu's entries: MenuText, which the menu's callers fill.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text_list.h"
#include "platform/types.h"
#include "screen/row_rule.h"

namespace tomeloom {

constexpr uint8_t kMenuTextMax = 40;

// Entries 1 to size() - 1 (0 unused). They are read from a TextList of the
// caller's, which must outlive its use here, and any of them may be written
// over: the main menu borrows entries 1-4. An entry written holds at most
// kMenuTextMax bytes (columns in UTF-8). PickFromList pads the entries it
// shows with blanks to the widest one's columns, and they stay so until the
// next Fill.
class MenuTextArray {
 public:
  class Entry;

  constexpr MenuTextArray() = default;

  // Entries 1 to texts->count() from texts, none written over, none padded;
  // widest is the columns of the widest of all of them, or -1 for not known.
  void Fill(const TextList* texts, RowCode code, int widest = -1);
  // Entries past the texts' that may be written, for the main menu's sake.
  void Reserve(uint32_t entries) { reserved_ = entries; }

  uint32_t size() const;
  RowCode code() const { return code_; }

  // The entry as it stands, its padding included.
  std::string Text(uint32_t entry) const;
  // ... and without the padding.
  std::string_view Unpadded(uint32_t entry) const;
  // Columns of an entry's text, without the padding.
  int Columns(uint32_t entry) const;
  // Of entries 1 to count, the most columns one takes (at least 1).
  int Widest(uint32_t count) const;

  void Set(uint32_t entry, std::string_view text);
  // Entries 1 to count are shown padded with blanks to columns.
  void Pad(uint32_t count, int columns);

  Entry operator[](uint32_t entry);

 private:
  struct Written {
    uint32_t entry;
    std::string text;
    bool since_pad;  // written after the last Pad, so not padded
  };
  const Written* WrittenEntry(uint32_t entry) const;

  const TextList* texts_ = nullptr;
  RowCode code_ = RowCode::kCp437;
  int widest_all_ = -1;
  uint32_t reserved_ = 0;
  std::vector<Written> written_;
  uint32_t padded_ = 0;
  int pad_columns_ = 0;
};

// One entry, to read and to write: MenuText[i] = "Quit".
class MenuTextArray::Entry {
 public:
  Entry(MenuTextArray& array, uint32_t entry) : array_(array), entry_(entry) {}
  Entry& operator=(std::string_view text) {
    array_.Set(entry_, text);
    return *this;
  }
  std::string str() const { return array_.Text(entry_); }
  size_t length() const { return str().size(); }
  int columns() const;

 private:
  MenuTextArray& array_;
  uint32_t entry_;
};

inline MenuTextArray::Entry MenuTextArray::operator[](uint32_t entry) { return Entry(*this, entry); }

// Constant-initialised, so that a caller's own static initialisation may fill
// it whatever the order in which the files are initialised.
extern MenuTextArray MenuText;

}  // namespace tomeloom
