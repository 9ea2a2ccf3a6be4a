// The cells on the terminal: what it shows is kept, and each frame writes
// only what differs, with the description's own capabilities, into one
// buffer that goes out in one write.
//
// Rows and columns here are the terminal's, 0-based; a wanted grid is the
// terminal's size, row after row, in TerminalCells.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cell.h"
#include "terminal/terminal_caps.h"

namespace tomeloom {

// A cell as the terminal is to show it: the character (a Cell's glyph()) and
// the whole style, of which the output writes what the terminal can show.
// In a wanted grid a wide cell is followed by its right half in the same
// style, and a right half follows nothing else (ToTerminalRow).
struct TerminalCell {
  uint32_t glyph;
  CellStyle style;
  bool operator==(const TerminalCell&) const = default;
};
static_assert(std::has_unique_object_representations_v<TerminalCell>);

constexpr TerminalCell TerminalBlank(CellAttribute attribute) { return TerminalCell{' ', CellStyle{attribute}}; }

// A row of console cells as the terminal is to show it. Half a glyph is never
// shown: a wide cell without its right half (overwritten, or cut by the row's
// end) and a right half without its wide cell become blanks.
void ToTerminalRow(const Cell* cells, int count, TerminalCell* into);
// The same for a row cut short of the console's, at count cells.
void EndTerminalRow(TerminalCell* row, int count);

// How cells become output on this terminal: the attribute's colours (16, 8
// with bright as bold, or none, where a background is reverse video); the
// effects the description has strings for (bold, dim, italic, underline,
// reverse, strike; dim, italic and underline not where its ncv says colours
// cancel them); 256 colours where it has them, else the nearest of its 16 or
// 8; 24-bit colours where caps.rgb, else the nearest of its 256 or 16; and
// glyphs (UTF-8, or where not utf8 the character set of terminal_charset,
// with ASCII stand-ins or '?' for what it lacks). Forgets everything about
// the terminal.
void StartOutput(const TerminalCaps& caps, bool utf8);

// The terminal's size. What it shows becomes unknown, so the next frame
// writes every cell.
void SetOutputSize(int columns, int rows);

// Everything about the terminal becomes unknown: its cells, attributes,
// cursor and scroll region, as after it has been given back.
void ForgetTerminal();

// Whether the terminal's mouse reporting is switched on with the screen and
// off with LeaveBytes, where it has any. Off unless set.
void SetMouseReporting(bool on);

// Adds the switch to the alternate screen and the keypad's mode (and the
// mouse's reporting, where set).
void AddEnterScreen();
// Adds the keypad's mode and the mouse's reporting alone, for a terminal
// whose modes someone else may have changed.
void AddKeyModes();
// Adds a clear of the whole screen, where that leaves cells that the next
// frame need not write; else the next frame writes them all anyway.
void AddClearScreen();
// Rows top..bottom of the terminal hold what they held shift rows above
// (shift < 0) or below: moves them with the terminal's own scrolling when
// that costs less than writing the cells, which wanted is for.
void ScrollRows(int top, int bottom, int shift, const TerminalCell* wanted);
// Adds what makes the terminal show wanted, and the cursor at row, column
// (hidden when not visible).
void DrawCells(const TerminalCell* wanted, int cursor_column, int cursor_row, bool cursor_visible);
// The same two for a console that fills the terminal, from its own cells:
// each row is compared once with the last frame's and made into terminal
// cells only where it differs.
void ScrollConsoleRows(int top, int bottom, int shift, const Cell* cells);
void DrawConsoleCells(const Cell* cells, int cursor_column, int cursor_row, bool cursor_visible);
// The cells of the last frame, the terminal's size, which DrawCells may be
// given to draw them again. They stay while the size does (SetOutputSize),
// whatever becomes unknown of the terminal.
const TerminalCell* ShownCells();
// Adds the terminal's bell.
void AddBell();
// Writes the frame, in one write.
void FlushFrame();

// The bytes that give the terminal back: attributes off, the whole screen as
// the scroll region, the cursor on, the keypad's mode and the mouse's
// reporting off, the main screen (without one, the screen cleared).
std::string LeaveBytes();

}  // namespace tomeloom
