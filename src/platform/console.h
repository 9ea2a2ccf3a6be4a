// The emulated PC text console: the cell array (80 x 25 unless start-up is
// given another size), the window, the current attribute, the cursor, the
// BIOS keyboard buffer, the speaker.
//
// Positions given to MoveCursor are 1-based and relative to ConsoleWindow;
// SetCursorPosition takes 0-based absolute positions, as the video BIOS does.
// After Ctrl-Break the next ConsoleWrite or ReadConsoleKey writes "^C" and a
// line end and ends the program with exit code 255 (ProgramEnded).
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "platform/cell.h"
#include "platform/console_host.h"
#include "platform/types.h"

namespace tomeloom {

// The largest screen start-up takes: a terminal of any size met in use.
constexpr int kMaxScreenColumns = 1000;
constexpr int kMaxScreenRows = 1000;
constexpr int kMaxScreenCells = kMaxScreenColumns * kMaxScreenRows;

// Room for one row of cells that its writer fills before they are read: left
// unset, since making a thousand cells for the few that a write lays out
// costs more than the write (Cell's copies are trivial, so its storage may
// be taken as cells).
class RowOfCells {
 public:
  Cell* get() { return std::launder(reinterpret_cast<Cell*>(bytes_)); }

 private:
  alignas(Cell) unsigned char bytes_[sizeof(Cell) * kMaxScreenColumns];
};
static_assert(std::is_trivially_copyable_v<Cell> && std::is_trivially_destructible_v<Cell>);
// The most columns or rows that a position held in a byte reaches, as the
// PC's BIOS holds them.
constexpr int kByteScreenSize = 255;

// The screen's cells, row after row, ScreenColumns() to a row. Only the first
// ScreenColumns() x ScreenRows() are the screen.
extern Cell (&VideoCells)[kMaxScreenCells];

// The column count that the video BIOS keeps in its data area (0040:004A),
// widened to hold a screen of more than 255 columns.
extern uint16_t BiosColumnCount;

int ScreenColumns();
int ScreenRows();
// The index in VideoCells of the cell at a 1-based column and row.
inline int ScreenCellIndex(int column, int row) { return (row - 1) * ScreenColumns() + (column - 1); }

// A position given to the screen writers (WriteAt, the region moves): only
// its low byte counts on a screen of at most 255 columns (rows), as on the
// PC; on a larger screen it counts whole, since no byte reaches there.
inline int TakenColumn(uint16_t column) { return ScreenColumns() <= kByteScreenSize ? column & 0xFF : column; }
inline int TakenRow(uint16_t row) { return ScreenRows() <= kByteScreenSize ? row & 0xFF : row; }

// 0-based, inclusive. Start-up sets the whole screen; nothing changes it.
struct WindowRect {
  uint16_t left, top, right, bottom;
};
extern WindowRect ConsoleWindow;

// Attribute of console output, clearing and scrolling.
extern CellAttribute CurrentAttribute;

// True when cell stores must wait for the display's retrace. The emulated
// adapter is a VGA, so start-up sets it false.
extern bool RetraceSync;

// Start-up: binds the host, sets the screen's size (clamped to 1 to the
// maximum), blanks it in 0x07, sets the window to the whole of it, the
// attribute (the one under the cursor, blink cleared), RetraceSync and the
// cursor (top-left, lines 6 to 7), and empties the key buffer. A mode other
// than 0 to 3 and 7 becomes 3.
void StartConsole(const ConsoleHost& host, uint8_t video_mode = 3, int columns = kScreenColumns,
                  int rows = kScreenRows);

uint8_t QueryVideoMode();

// The screen takes another size (clamped as at start-up): its cells blank in
// 0x07, the window the whole of it, the cursor where it was if that is still
// on the screen, else at the top-left. Keys, attribute and cursor shape stay.
// A host's resize comes through the key buffer: the key kKeyResize, and the
// size is taken when that key is read, so the keys before it still meet the
// screen they were typed at.
void ResizeConsole(int columns, int rows);

void MoveCursor(int column, int row);
void SetCursorPosition(int row, int column);
void SetCursorShape(uint8_t top_line, uint8_t bottom_line);
int CursorColumn();  // 1-based, relative to the window
int CursorRow();     // 1-based, relative to the window
uint8_t CursorTopLine();
uint8_t CursorBottomLine();
bool CursorVisible();  // a top line with bit 5 set hides it

// Teletype output at the cursor in CurrentAttribute: wraps at the window's
// right edge, scrolls at its bottom; CR, LF, BS and BEL act as controls.
void ConsoleWrite(const ShortString& text);
void ConsoleWrite(uint8_t character);
void ConsoleWrite(std::string_view text);
void ConsoleEndLine();
void ClearToLineEnd();
void ClearWindow();

// Character read: waits; an extended key gives 0, then its scan code on the
// next call; Ctrl-Break gives 3.
uint8_t ReadConsoleKey();
// BIOS read: waits and takes the key; Ctrl-Break gives 0.
KeyCode BiosReadKey();
// BIOS test: true when a key waits; takes nothing.
bool BiosKeyAvailable();
// The same test with the waiting key in *key, as the PC's gives it.
bool BiosPeekKey(KeyCode* key);
// Takes every waiting key out of the buffer, for work during which a key can
// only mean "stop": true when Esc or Ctrl-Break was among them (the break is
// then forgotten). The host's events (kKeyResize, kKeyInputGrew) stay, in order.
bool DropWaitingKeys();

// Keys typed as characters beyond ASCII: by default each comes as its code
// page 437 key, and one that code page 437 lacks is dropped, as on the PC.
// A program that takes Unicode keys gets every such character as kKeyUnicode
// instead (from the next key taken on; StartConsole sets false), and
// KeyCharacter() is the character of the last kKeyUnicode taken.
void AcceptUnicodeKeys(bool accept);
char32_t KeyCharacter();

void StartTone(unsigned hz);  // nothing at 18 Hz or less
void StopTone();
void WaitMilliseconds(unsigned ms);
// The host's clock, in milliseconds from a fixed point.
uint64_t ConsoleClock();
// The bell of the terminal the console is shown on (a PC has only its speaker).
void SoundBell();

// The display status register (port 0x3DA) of the emulated adapter: bit 0
// toggles as reads go by, as a retrace comes and goes.
uint8_t ReadDisplayStatus();
void DisableInterrupts();
void EnableInterrupts();

// Shows the screen through the host now (the console does this by itself
// before it blocks for a key).
void PresentConsole();

// The screen is shown whole again at the next present, whatever the host
// believes it shows (other output may have written over it).
void RepaintConsole();

// Calls use(context) with the terminal given back, as Ctrl+Z gives it (for
// another program to take it), and shows the screen whole after it.
void LendTerminal(void (*use)(void* context), void* context);

// Region scrolling tells the console which rows it moved (see RowScroll), so
// that the host can move them on the terminal instead of drawing them again.
void NoteRowsScrolled(int left, int top, int right, int bottom, int shift);

// True once Ctrl-Break has been seen and not yet acted on.
bool BreakPending();
// Forgets a Ctrl-Break seen so far, for work that Ctrl+C stops instead of the
// program; its zero key stays for whoever reads it.
void ClearBreak();

}  // namespace tomeloom
