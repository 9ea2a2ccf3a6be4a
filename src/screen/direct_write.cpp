#include "screen/direct_write.h"

// WriteAt clips once before it starts, then makes one pass over the counted
// bytes. The escape's character byte is always a character, 0xFF included, so
// two escapes in a row do not chain.

#include <algorithm>

#include "platform/console.h"
#include "screen/row_rule.h"

namespace tomeloom {

uint16_t VideoSegment = 0xB800;

namespace {

void StoreCell(int index, const Cell& cell) {
  if (RetraceSync) {
    // Let a retrace already under way pass, then store at the start of the next.
    while (ReadDisplayStatus() & 0x01) {
    }
    DisableInterrupts();
    while (!(ReadDisplayStatus() & 0x01)) {
    }
    VideoCells[index] = cell;
    EnableInterrupts();
  } else {
    VideoCells[index] = cell;
  }
}

}  // namespace

void DetectVideoMode() { VideoSegment = QueryVideoMode() == 7 ? 0xB000 : 0xB800; }

void WriteAt(uint16_t column, uint16_t row, const ShortString& text, CellAttribute attribute) {
  unsigned abs_column = ConsoleWindow.left + static_cast<uint8_t>(column) - 1u;
  unsigned abs_row = ConsoleWindow.top + static_cast<uint8_t>(row) - 1u;
  if (static_cast<uint8_t>(column) == 0 || static_cast<uint8_t>(row) == 0) return;
  if (abs_column > 255 || abs_column > ConsoleWindow.right) return;
  if (abs_row > 255 || abs_row > ConsoleWindow.bottom) return;
  if (text.empty()) return;
  unsigned room = ConsoleWindow.right - abs_column + 1;
  unsigned count = text.length() < room ? text.length() : room;

  int cell = static_cast<int>(abs_row * BiosColumnCount + abs_column);
  const uint8_t* bytes = text.data();
  CellAttribute current = attribute;
  unsigned i = 0;
  while (i < count) {
    uint8_t b = bytes[i];
    if (b == kColourEscape) {
      // The escape and its character need three counted bytes.
      if (i + 2 >= count) break;
      current = bytes[i + 1];
      b = bytes[i + 2];
      i += 3;
    } else {
      ++i;
    }
    StoreCell(cell++, Cell::Cp437(b, current));
  }
}

int WriteUtf8At(uint16_t column, uint16_t row, std::string_view text, CellAttribute attribute, int columns) {
  unsigned abs_column = ConsoleWindow.left + static_cast<uint8_t>(column) - 1u;
  unsigned abs_row = ConsoleWindow.top + static_cast<uint8_t>(row) - 1u;
  if (static_cast<uint8_t>(column) == 0 || static_cast<uint8_t>(row) == 0) return 0;
  if (abs_column > 255 || abs_column > ConsoleWindow.right) return 0;
  if (abs_row > 255 || abs_row > ConsoleWindow.bottom) return 0;
  const int room = std::min(columns, static_cast<int>(ConsoleWindow.right - abs_column + 1));
  Cell cells[kMaxScreenColumns];
  CellStyle style;
  style.attribute = attribute;
  const int n = LayOutRow(RowCode::kUtf8, text, 0, room, style, cells);
  const int first = static_cast<int>(abs_row * BiosColumnCount + abs_column);
  for (int i = 0; i < n; ++i) StoreCell(first + i, cells[i]);
  return n;
}

}  // namespace tomeloom
