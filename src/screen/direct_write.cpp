/*
 * Places text, ready-made cells and fills in the screen's cells at positions relative to
 * ConsoleWindow. PlaceCell turns a position into a start index and the room left in its row, and
 * nothing is stored when it fails. Text then goes through LayOutRow into a row buffer, while
 * ready-made cells and fills skip that step. StoreCell does every store, one cell at a time, so
 * waiting for the retrace is decided in one place.
 */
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
    // Interrupts stay off from before the wait until the store is done, so no handler can use up
    // the retrace in between.
    DisableInterrupts();
    while (!(ReadDisplayStatus() & 0x01)) {
    }
    VideoCells[index] = cell;
    EnableInterrupts();
  } else {
    VideoCells[index] = cell;
  }
}

// The first cell's index and the room from there to the window's right edge;
// false when the position lies outside the window.
bool PlaceCell(uint16_t column, uint16_t row, int* cell, unsigned* room) {
  const unsigned given_column = static_cast<unsigned>(TakenColumn(column));
  const unsigned given_row = static_cast<unsigned>(TakenRow(row));
  // Zero is refused before the subtraction: with left at 5, column 0 would give 4, a cell left of
  // the window that the right-edge test lets through.
  if (given_column == 0 || given_row == 0) return false;
  // With left 10 and right 19, column 8 lands on 17 and leaves room for 3 cells.
  const unsigned abs_column = ConsoleWindow.left + given_column - 1u;
  const unsigned abs_row = ConsoleWindow.top + given_row - 1u;
  if (abs_column > ConsoleWindow.right || abs_row > ConsoleWindow.bottom) return false;
  *room = ConsoleWindow.right - abs_column + 1;
  *cell = static_cast<int>(abs_row * BiosColumnCount + abs_column);
  return true;
}

void WriteBytesAt(uint16_t column, uint16_t row, const uint8_t* bytes, size_t length, CellAttribute attribute) {
  int cell = 0;
  unsigned room = 0;
  if (length == 0 || !PlaceCell(column, row, &cell, &room)) return;
  RowOfCells row_cells;
  Cell* cells = row_cells.get();
  // The length is clamped before it is narrowed, since a bare cast would turn 2^32 + 5 bytes into
  // 5. The count may be below the bytes used, as an escape's three bytes make one cell.
  const int count = LayOutRow(RowCode::kCp437, bytes, static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX)), 0,
                              static_cast<int>(std::min<unsigned>(room, kMaxScreenColumns)), CellStyle{attribute},
                              cells);
  for (int i = 0; i < count; ++i) StoreCell(cell + i, cells[i]);
}

}  // namespace

void DetectVideoMode() { VideoSegment = QueryVideoMode() == 7 ? 0xB000 : 0xB800; }

void WriteAt(uint16_t column, uint16_t row, const ShortString& text, CellAttribute attribute) {
  WriteBytesAt(column, row, text.data(), text.length(), attribute);
}

void WriteAt(uint16_t column, uint16_t row, std::string_view text, CellAttribute attribute) {
  WriteBytesAt(column, row, reinterpret_cast<const uint8_t*>(text.data()), text.size(), attribute);
}

int RoomAt(uint16_t column, uint16_t row) {
  int cell = 0;
  unsigned room = 0;
  return PlaceCell(column, row, &cell, &room) ? static_cast<int>(room) : 0;
}

void WriteCells(uint16_t column, uint16_t row, const Cell* cells, int count) {
  int cell = 0;
  unsigned room = 0;
  if (count <= 0 || !PlaceCell(column, row, &cell, &room)) return;
  count = std::min(count, static_cast<int>(room));
  for (int i = 0; i < count; ++i) StoreCell(cell + i, cells[i]);
}

void FillAt(uint16_t column, uint16_t row, uint8_t byte, int count, CellAttribute attribute) {
  int cell = 0;
  unsigned room = 0;
  if (count <= 0 || !PlaceCell(column, row, &cell, &room)) return;
  const int cells = count < static_cast<int>(room) ? count : static_cast<int>(room);
  for (int i = 0; i < cells; ++i) StoreCell(cell + i, Cell::Cp437(byte, attribute));
}

int WriteUtf8At(uint16_t column, uint16_t row, std::string_view text, CellAttribute attribute, int columns) {
  int cell = 0;
  unsigned room = 0;
  if (columns <= 0 || !PlaceCell(column, row, &cell, &room)) return 0;
  const int width = std::min({columns, static_cast<int>(room), kMaxScreenColumns});
  RowOfCells row_cells;
  Cell* cells = row_cells.get();
  CellStyle style;
  style.attribute = attribute;
  // A wide character yields two cells, so n counts columns: "a" and a wide one in width 2 give "a"
  // and a blank.
  const int n = LayOutRow(RowCode::kUtf8, text, 0, width, style, cells);
  for (int i = 0; i < n; ++i) StoreCell(cell + i, cells[i]);
  return n;
}

}  // namespace tomeloom
