#include "widgets/menu_text.h"

// A written entry is kept beside the list, not in it: only the main menu's
// four are ever written, and the list stays as its owner made it. Padding is
// a width, not bytes: the entries shown take it until the next Fill, but an
// entry written since shows its new text alone until the next Pad.

#include <algorithm>

namespace tomeloom {

constinit MenuTextArray MenuText;

namespace {

const uint8_t* Bytes(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

}  // namespace

void MenuTextArray::Fill(const TextList* texts, RowCode code, int widest) {
  texts_ = texts;
  code_ = code;
  widest_all_ = widest;
  written_.clear();
  padded_ = 0;
  pad_columns_ = 0;
}

uint32_t MenuTextArray::size() const {
  uint32_t entries = texts_ ? texts_->count() : 0;
  entries = std::max(entries, reserved_);
  for (const Written& w : written_) entries = std::max(entries, w.entry);
  return entries + 1;
}

const MenuTextArray::Written* MenuTextArray::WrittenEntry(uint32_t entry) const {
  for (const Written& w : written_) {
    if (w.entry == entry) return &w;
  }
  return nullptr;
}

std::string_view MenuTextArray::Unpadded(uint32_t entry) const {
  if (const Written* w = WrittenEntry(entry)) return w->text;
  if (texts_ && entry >= 1 && entry <= texts_->count()) return (*texts_)[entry];
  return {};
}

int MenuTextArray::Columns(uint32_t entry) const {
  std::string_view text = Unpadded(entry);
  return static_cast<int>(RowColumns(code_, Bytes(text), static_cast<uint32_t>(text.size())));
}

int MenuTextArray::Widest(uint32_t count) const {
  // The owner's figure holds for all of its texts while none is written over.
  const bool known = texts_ && count == texts_->count() && widest_all_ >= 0 &&
                     std::none_of(written_.begin(), written_.end(), [&](const Written& w) { return w.entry <= count; });
  if (known) return std::max(1, widest_all_);
  int widest = 1;
  for (uint32_t i = 1; i <= count; ++i) widest = std::max(widest, Columns(i));
  return widest;
}

std::string MenuTextArray::Text(uint32_t entry) const {
  std::string text(Unpadded(entry));
  const Written* w = WrittenEntry(entry);
  if (entry >= 1 && entry <= padded_ && !(w && w->since_pad)) {
    int columns = Columns(entry);
    if (columns < pad_columns_) text.append(static_cast<size_t>(pad_columns_ - columns), ' ');
  }
  return text;
}

void MenuTextArray::Set(uint32_t entry, std::string_view text) {
  size_t keep = StopWithin(code_, Bytes(text), static_cast<uint32_t>(text.size()), kMenuTextMax,
                           static_cast<uint32_t>(text.size()))
                    .offset;
  std::string kept(text.substr(0, keep));
  for (Written& w : written_) {
    if (w.entry == entry) {
      w.text = std::move(kept);
      w.since_pad = true;
      return;
    }
  }
  written_.push_back({entry, std::move(kept), true});
}

void MenuTextArray::Pad(uint32_t count, int columns) {
  padded_ = count;
  pad_columns_ = columns;
  for (Written& w : written_) w.since_pad = false;
}

int MenuTextArray::Entry::columns() const { return array_.Columns(entry_); }

}  // namespace tomeloom
