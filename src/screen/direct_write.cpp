#include "screen/direct_write.h"

// WriteAt clips once before it starts; the row rule makes its cells.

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

int RoomAt(uint16_t column, uint16_t row) {
  unsigned abs_column = ConsoleWindow.left + static_cast<uint8_t>(column) - 1u;
  unsigned abs_row = ConsoleWindow.top + static_cast<uint8_t>(row) - 1u;
  if (static_cast<uint8_t>(column) == 0 || static_cast<uint8_t>(row) == 0) return 0;
  if (abs_column > 255 || abs_column > ConsoleWindow.right) return 0;
  if (abs_row > 255 || abs_row > ConsoleWindow.bottom) return 0;
  return static_cast<int>(ConsoleWindow.right - abs_column + 1);
}

void WriteCells(uint16_t column, uint16_t row, const Cell* cells, int count) {
  count = std::min(count, RoomAt(column, row));
  if (count <= 0) return;
  unsigned abs_column = ConsoleWindow.left + static_cast<uint8_t>(column) - 1u;
  unsigned abs_row = ConsoleWindow.top + static_cast<uint8_t>(row) - 1u;
  int cell = static_cast<int>(abs_row * BiosColumnCount + abs_column);
  for (int i = 0; i < count; ++i) StoreCell(cell + i, cells[i]);
}

void WriteAt(uint16_t column, uint16_t row, const ShortString& text, CellAttribute attribute) {
  const int room = RoomAt(column, row);
  if (room == 0 || text.empty()) return;
  Cell cells[256];
  const int count = LayOutRow(RowCode::kCp437, text.data(), static_cast<uint32_t>(text.length()), 0, room,
                              CellStyle{attribute}, cells);
  WriteCells(column, row, cells, count);
}

}  // namespace tomeloom
