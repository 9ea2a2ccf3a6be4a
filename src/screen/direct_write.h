// Text stored straight into the screen's cells, with colour escapes.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/cell.h"
#include "platform/types.h"

namespace tomeloom {

// The two bytes 0xFF, attribute switch the attribute for the rest of a write.
constexpr uint8_t kColourEscape = 0xFF;

// Which memory holds the cells: 0xB800 colour text, 0xB000 monochrome. Set
// once by DetectVideoMode.
extern uint16_t VideoSegment;

// Start-up, after the console's: modes 0 to 3 give 0xB800, mode 7 0xB000.
void DetectVideoMode();

// Writes text at (column, row), 1-based inside ConsoleWindow (only the low
// bytes count on a screen of at most 255 columns or rows: TakenColumn,
// TakenRow), starting in attribute. Clips at the window: a position outside
// writes nothing, a long text is cut at the right edge. Every escape's two bytes
// use up room as well. An escape cut by the count stores nothing of itself.
// The cells are the row rule's in code page 437 (screen/row_rule.h).
void WriteAt(uint16_t column, uint16_t row, const ShortString& text, CellAttribute attribute);
// The same for a text of any length: a row of a screen wider than 255 columns.
void WriteAt(uint16_t column, uint16_t row, std::string_view text, CellAttribute attribute);

// count cells of the character byte (0xFF too: no escape) from (column, row)
// on, placed and clipped as WriteAt places and clips: a blank row, a bar or a
// frame's edge on a screen of any width.
void FillAt(uint16_t column, uint16_t row, uint8_t byte, int count, CellAttribute attribute);

// The cells from (column, row) on that a write there may fill: 0 for a
// position outside ConsoleWindow, else up to its right edge.
int RoomAt(uint16_t column, uint16_t row);

// Stores cells[0, count) from (column, row) on, as WriteAt stores its text's,
// cut at RoomAt.
void WriteCells(uint16_t column, uint16_t row, const Cell* cells, int count);

// Writes UTF-8 text at (column, row) as WriteAt places a text, laid out by
// the row rule (screen/row_rule.h): display columns, a cell for each cluster,
// stand-ins for controls, colour escapes switching the attribute. At most
// `columns` columns, and clipped at the window; a wide character that does
// not fit leaves a blank. Returns the columns written.
int WriteUtf8At(uint16_t column, uint16_t row, std::string_view text, CellAttribute attribute, int columns);

}  // namespace tomeloom
