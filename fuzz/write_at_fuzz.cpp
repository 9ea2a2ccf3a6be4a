// WriteAt with arbitrary texts, positions, attributes and windows, on the
// script host's console.
//
// Input: column (2 bytes, little-endian), row (2), attribute, flags, then the
// text (the first 255 bytes count). Flag bit 0 paces the stores by the
// retrace; bit 1 takes the next four bytes as a window (left, top, right,
// bottom, each brought inside the screen) instead of the whole screen.
//
// Each input is written three times: over two screens that differ in every
// cell, which tells the cells written from those left alone, and once more
// with other bytes behind the text's end, which must change nothing. The
// cells written must be one run on the row of the position, inside the
// window, no longer than the text, in order taken from the text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define TOMELOOM_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define TOMELOOM_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#endif
#endif
#ifndef TOMELOOM_POISON
#define TOMELOOM_POISON(address, size) ((void)(address), (void)(size))
#define TOMELOOM_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

#include "app/program.h"
#include "platform/console.h"
#include "platform/script_host.h"
#include "screen/direct_write.h"

namespace {

using namespace tomeloom;

constexpr size_t kHeader = 6;
constexpr uint8_t kFlagRetrace = 0x01;
constexpr uint8_t kFlagWindow = 0x02;

Cell screen_a[kScreenCells];
Cell screen_b[kScreenCells];
Cell first[kScreenCells];
Cell second[kScreenCells];
Cell third[kScreenCells];

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "write_at_fuzz: %s\n", what);
    std::abort();
  }
}

void WriteOver(const Cell* before, Cell* after, uint16_t column, uint16_t row, const ShortString& text,
               CellAttribute attribute) {
  std::copy_n(before, kScreenCells, VideoCells);
  WriteAt(column, row, text, attribute);
  std::copy_n(VideoCells, kScreenCells, after);
}

WindowRect WindowFrom(const uint8_t* bytes) {
  uint8_t left = bytes[0] % kScreenColumns, right = bytes[2] % kScreenColumns;
  uint8_t top = bytes[1] % kScreenRows, bottom = bytes[3] % kScreenRows;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  return WindowRect{left, top, right, bottom};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartServices(ScriptHost());
  for (int i = 0; i < kScreenCells; ++i) {
    const uint16_t a = static_cast<uint16_t>(0x5A00 ^ (i * 0x0101));
    const uint16_t b = static_cast<uint16_t>(~a);
    screen_a[i] = Cell::Cp437(static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8));
    screen_b[i] = Cell::Cp437(static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const uint16_t column = static_cast<uint16_t>(data[0] | data[1] << 8);
  const uint16_t row = static_cast<uint16_t>(data[2] | data[3] << 8);
  const CellAttribute attribute = data[4];
  const uint8_t flags = data[5];
  size_t at = kHeader;
  ConsoleWindow = WindowRect{0, 0, kScreenColumns - 1, kScreenRows - 1};
  if ((flags & kFlagWindow) && size >= at + 4) {
    ConsoleWindow = WindowFrom(data + at);
    at += 4;
  }
  RetraceSync = (flags & kFlagRetrace) != 0;
  const WindowRect window = ConsoleWindow;

  // On the heap, so that the bytes behind the text can be poisoned up to the
  // end of the object, which the allocator's red zone then follows.
  auto text = std::make_unique<ShortString>();
  text->Assign(data + at, size - at);
  const size_t length = text->length();
  uint8_t* tail = text->data() + length;
  const size_t tail_size = ShortString::kCapacity - length;

  TOMELOOM_POISON(tail, tail_size);
  WriteOver(screen_a, first, column, row, *text, attribute);
  WriteOver(screen_b, second, column, row, *text, attribute);
  TOMELOOM_UNPOISON(tail, tail_size);
  std::memset(tail, 0xFF, tail_size);
  WriteOver(screen_a, third, column, row, *text, attribute);
  Check(std::equal(first, first + kScreenCells, third), "the bytes behind the text made a difference");

  // Where the write starts, if anywhere: low bytes only, counted in 8 bits
  // from the window's corner.
  const unsigned column_byte = column & 0xFF, row_byte = row & 0xFF;
  const unsigned abs_column = window.left + column_byte - 1, abs_row = window.top + row_byte - 1;
  const bool placed = column_byte != 0 && row_byte != 0 && abs_column <= 255 && abs_row <= 255 &&
                      abs_column <= window.right && abs_row <= window.bottom && length > 0;
  const unsigned room = placed ? window.right - abs_column + 1 : 0;
  const unsigned count = length < room ? static_cast<unsigned>(length) : room;
  const int start = placed ? static_cast<int>(abs_row * kScreenColumns + abs_column) : 0;

  int written = 0;
  for (int i = 0; i < kScreenCells; ++i) {
    if (first[i] != second[i]) {
      Check(first[i] == screen_a[i] && second[i] == screen_b[i], "a cell changed but not the same way twice");
      continue;
    }
    Check(placed, "a cell written for a position outside the window or an empty text");
    Check(i == start + written, "the cells written are not one run from the position");
    ++written;
  }
  Check(static_cast<unsigned>(written) <= count, "more cells than the text's bytes or the room");

  // The cells, in order, take their characters from the counted bytes, and
  // their attributes from the argument or from a byte after a 0xFF.
  const uint8_t* bytes = text->data();
  unsigned escapes = 0;
  for (unsigned i = 0; i < count; ++i) escapes += bytes[i] == kColourEscape;
  Check(written + 2 * escapes >= count, "cells missing");
  unsigned next = 0;
  for (int k = 0; k < written; ++k) {
    Check(first[start + k].is_cp437(), "a cell that is not a code page 437 one");
    const uint8_t character = first[start + k].byte();
    const uint8_t cell_attribute = first[start + k].attribute();
    while (next < count && bytes[next] != character) ++next;
    Check(next < count, "a character that is not the text's, or out of order");
    ++next;
    bool known = cell_attribute == attribute;
    for (unsigned i = 0; !known && i + 1 < count; ++i) known = bytes[i] == kColourEscape && bytes[i + 1] == cell_attribute;
    Check(known, "an attribute that is neither the argument nor an escape's");
  }
  if (escapes == 0) {
    Check(static_cast<unsigned>(written) == count, "a plain text not written whole up to the room");
    for (int k = 0; k < written; ++k) {
      Check(first[start + k] == Cell::Cp437(bytes[k], attribute), "a plain text written wrong");
    }
  }
  return 0;
}
