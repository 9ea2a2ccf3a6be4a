#include "platform/console.h"

// The console is the screen model: the cells, the window, the cursor and the
// key buffer live here, and no terminal code does. Keys reach the buffer from
// the host; the host is polled at every console write and key test, so keys
// typed while the program works (Ctrl+C among them) are noticed there, and the
// screen is presented only when a read is about to block with the buffer empty:
// keys typed ahead are served without drawing in between.

#include "platform/keys.h"
#include "platform/program_ended.h"

namespace tomeloom {

namespace {
// Zero bytes until start-up writes the screen's cells: an array of Cell made
// by its constructor would be a megabyte of the executable, or of start-up.
union ScreenStorage {
  constexpr ScreenStorage() : unused() {}
  char unused;
  Cell cells[kMaxScreenCells];
} screen_storage;
}  // namespace

Cell (&VideoCells)[kMaxScreenCells] = screen_storage.cells;
uint16_t BiosColumnCount = kScreenColumns;
WindowRect ConsoleWindow = {0, 0, kScreenColumns - 1, kScreenRows - 1};
CellAttribute CurrentAttribute = 0x07;
bool RetraceSync = false;

namespace {

constexpr int kKeyBufferSize = 1024;  // far above the BIOS's 15, so no burst is lost
constexpr uint8_t kBreakCharacter = 3;

const ConsoleHost* host = nullptr;
uint8_t video_mode = 3;
int columns = kScreenColumns;
int rows = kScreenRows;
int cursor_column = 0;  // absolute, 0-based
int cursor_row = 0;
uint8_t cursor_top = 6;
uint8_t cursor_bottom = 7;

// Each key with the character beyond ASCII it was typed as (0 for none),
// which decides only when the key is taken: a program may take Unicode keys
// from some point on, and keys typed ahead of it are then its own.
KeyCode key_buffer[kKeyBufferSize];
char32_t key_characters[kKeyBufferSize];
int key_head = 0;
int key_count = 0;
bool unicode_keys = false;
char32_t key_character = 0;  // of the last kKeyUnicode taken
bool break_pending = false;
int pending_scan_code = -1;  // the second half of an extended key for ReadConsoleKey
// A host's resize not yet taken: the size it asks for, and whether its key
// is in the buffer. A later resize replaces the size and needs no key of its own.
bool resize_queued = false;
int resize_columns = 0;
int resize_rows = 0;
unsigned status_reads = 0;

// The moves since the last present. A move of the same rows in the same
// direction as the one before adds to it, so a burst of line steps stays one.
constexpr int kMaxScrolls = 8;
RowScroll scrolls[kMaxScrolls];
int scroll_count = 0;
bool scrolls_dropped = false;  // then the later moves are dropped too, keeping those given in order

void PushKey(KeyCode key, char32_t character = 0) {
  if (key_count == kKeyBufferSize) return;
  const int at = (key_head + key_count) % kKeyBufferSize;
  key_buffer[at] = key;
  key_characters[at] = character;
  ++key_count;
}

// The key at the head as the program is to have it.
KeyCode HeadKey() {
  return unicode_keys && key_characters[key_head] != 0 ? kKeyUnicode : key_buffer[key_head];
}

// A character that code page 437 lacks is no key for a program that takes
// code page 437 keys only: dropped when it comes to the head.
void DropKeysNotTaken() {
  while (key_count > 0 && !unicode_keys && key_buffer[key_head] == 0 && key_characters[key_head] != 0) {
    key_head = (key_head + 1) % kKeyBufferSize;
    --key_count;
  }
}

KeyCode PopKey() {
  KeyCode key = HeadKey();
  if (key == kKeyUnicode) key_character = key_characters[key_head];
  key_head = (key_head + 1) % kKeyBufferSize;
  --key_count;
  if (key == kKeyResize && resize_queued) {
    resize_queued = false;
    ResizeConsole(resize_columns, resize_rows);
  }
  return key;
}

void TakeEvent(const HostEvent& event) {
  switch (event.kind) {
    case HostEvent::kKey:
      if (event.key != 0 || event.character != 0) PushKey(event.key, event.character);
      break;
    case HostEvent::kBreak:
      // As on the PC: the break handler notes it and leaves a zero key.
      break_pending = true;
      PushKey(0);
      break;
    case HostEvent::kEnd:
      throw ProgramEnded{event.exit_code, event.final_line};
    case HostEvent::kResize:
      resize_columns = event.columns;
      resize_rows = event.rows;
      if (!resize_queued) PushKey(kKeyResize);
      resize_queued = true;
      break;
  }
}

void PumpHost() {
  HostEvent event;
  while (host->poll_event(&event)) TakeEvent(event);
  DropKeysNotTaken();
}

void WaitForKey() {
  PumpHost();
  while (key_count == 0) {
    PresentConsole();
    TakeEvent(host->wait_event());
    DropKeysNotTaken();
  }
}

void BlankCells(int row, int from_column, int to_column) {
  const Cell blank = BlankCell(CurrentAttribute);
  for (int c = from_column; c <= to_column; ++c) VideoCells[row * columns + c] = blank;
}

void ScrollWindowUp() {
  for (int r = ConsoleWindow.top; r < ConsoleWindow.bottom; ++r) {
    for (int c = ConsoleWindow.left; c <= ConsoleWindow.right; ++c) {
      VideoCells[r * columns + c] = VideoCells[(r + 1) * columns + c];
    }
  }
  BlankCells(ConsoleWindow.bottom, ConsoleWindow.left, ConsoleWindow.right);
  NoteRowsScrolled(ConsoleWindow.left, ConsoleWindow.top, ConsoleWindow.right, ConsoleWindow.bottom, -1);
}

void LineFeed() {
  if (cursor_row < ConsoleWindow.bottom) {
    ++cursor_row;
  } else {
    ScrollWindowUp();
  }
}

void PutCharacter(uint8_t ch) {
  switch (ch) {
    case '\r':
      cursor_column = ConsoleWindow.left;
      return;
    case '\n':
      LineFeed();
      return;
    case 8:
      if (cursor_column > ConsoleWindow.left) --cursor_column;
      return;
    case 7:
      StartTone(800);
      WaitMilliseconds(50);
      StopTone();
      return;
    default:
      break;
  }
  VideoCells[cursor_row * columns + cursor_column] = Cell::Cp437(ch, CurrentAttribute);
  if (++cursor_column > ConsoleWindow.right) {
    cursor_column = ConsoleWindow.left;
    LineFeed();
  }
}

// Ctrl-Break takes effect here: at the first console write or character read
// after it was seen.
void ActOnBreak() {
  PumpHost();
  if (!break_pending) return;
  break_pending = false;
  PutCharacter('^');
  PutCharacter('C');
  PutCharacter('\r');
  PutCharacter('\n');
  throw ProgramEnded{255, "^C"};
}

// The screen's size and blank cells, the window the whole of it.
void SetScreenSize(int screen_columns, int screen_rows) {
  columns = screen_columns < 1 ? 1 : screen_columns > kMaxScreenColumns ? kMaxScreenColumns : screen_columns;
  rows = screen_rows < 1 ? 1 : screen_rows > kMaxScreenRows ? kMaxScreenRows : screen_rows;
  BiosColumnCount = static_cast<uint16_t>(columns);
  ConsoleWindow = {0, 0, static_cast<uint16_t>(columns - 1), static_cast<uint16_t>(rows - 1)};
  // Only the screen's own cells: the rest of the array is never shown, and
  // left untouched it costs no memory.
  for (int i = 0; i < columns * rows; ++i) VideoCells[i] = BlankCell(0x07);
  // Moves of rows at the old size tell a host nothing about the new one.
  scroll_count = 0;
  scrolls_dropped = false;
}

}  // namespace

void StartConsole(const ConsoleHost& console_host, uint8_t mode, int screen_columns, int screen_rows) {
  host = &console_host;
  video_mode = (mode <= 3 || mode == 7) ? mode : 3;
  SetScreenSize(screen_columns, screen_rows);
  cursor_column = 0;
  cursor_row = 0;
  cursor_top = 6;
  cursor_bottom = 7;
  CurrentAttribute = static_cast<CellAttribute>(VideoCells[0].attribute() & 0x7F);
  RetraceSync = false;
  key_head = 0;
  key_count = 0;
  unicode_keys = false;
  key_character = 0;
  break_pending = false;
  pending_scan_code = -1;
  status_reads = 0;
  resize_queued = false;
}

void ResizeConsole(int screen_columns, int screen_rows) {
  SetScreenSize(screen_columns, screen_rows);
  if (cursor_column >= columns || cursor_row >= rows) {
    cursor_column = 0;
    cursor_row = 0;
  }
}

uint8_t QueryVideoMode() { return video_mode; }

int ScreenColumns() { return columns; }
int ScreenRows() { return rows; }

void MoveCursor(int column, int row) {
  int c = ConsoleWindow.left + column - 1;
  int r = ConsoleWindow.top + row - 1;
  if (column < 1 || row < 1 || c > ConsoleWindow.right || r > ConsoleWindow.bottom) return;
  cursor_column = c;
  cursor_row = r;
}

void SetCursorPosition(int row, int column) {
  if (row < 0 || row >= rows || column < 0 || column >= columns) return;
  cursor_row = row;
  cursor_column = column;
}

void SetCursorShape(uint8_t top_line, uint8_t bottom_line) {
  cursor_top = top_line;
  cursor_bottom = bottom_line;
}

int CursorColumn() { return cursor_column - ConsoleWindow.left + 1; }
int CursorRow() { return cursor_row - ConsoleWindow.top + 1; }
uint8_t CursorTopLine() { return cursor_top; }
uint8_t CursorBottomLine() { return cursor_bottom; }
bool CursorVisible() { return (cursor_top & 0x20) == 0; }

void ConsoleWrite(const ShortString& text) { ConsoleWrite(text.view()); }

void ConsoleWrite(uint8_t character) {
  ActOnBreak();
  PutCharacter(character);
}

void ConsoleWrite(std::string_view text) {
  ActOnBreak();
  for (char ch : text) PutCharacter(static_cast<uint8_t>(ch));
}

void ConsoleEndLine() { ConsoleWrite(std::string_view("\r\n")); }

void ClearToLineEnd() { BlankCells(cursor_row, cursor_column, ConsoleWindow.right); }

void ClearWindow() {
  for (int r = ConsoleWindow.top; r <= ConsoleWindow.bottom; ++r) {
    BlankCells(r, ConsoleWindow.left, ConsoleWindow.right);
  }
  cursor_column = ConsoleWindow.left;
  cursor_row = ConsoleWindow.top;
}

uint8_t ReadConsoleKey() {
  ActOnBreak();
  if (pending_scan_code >= 0) {
    uint8_t scan = static_cast<uint8_t>(pending_scan_code);
    pending_scan_code = -1;
    return scan;
  }
  WaitForKey();
  KeyCode key = PopKey();
  if (key == 0) return kBreakCharacter;
  uint8_t character = key & 0xFF;
  if (character == 0) pending_scan_code = key >> 8;
  return character;
}

KeyCode BiosReadKey() {
  WaitForKey();
  return PopKey();
}

bool BiosKeyAvailable() {
  PumpHost();
  return key_count > 0;
}

bool BiosPeekKey(KeyCode* key) {
  if (!BiosKeyAvailable()) return false;
  *key = HeadKey();
  return true;
}

bool DropWaitingKeys() {
  PumpHost();
  bool stop = false;
  bool dropped_break = false;
  int kept = 0;
  for (int i = 0; i < key_count; ++i) {
    const int at = (key_head + i) % kKeyBufferSize;
    const KeyCode key = key_buffer[at];
    if (key == kKeyResize || key == kKeyInputGrew) {
      const int to = (key_head + kept++) % kKeyBufferSize;
      key_buffer[to] = key;
      key_characters[to] = 0;
      continue;
    }
    const bool is_break = key == 0 && key_characters[at] == 0;  // a Ctrl+C, not a character code page 437 lacks
    dropped_break |= is_break;
    stop |= is_break || key == kKeyEsc;
  }
  key_count = kept;
  if (dropped_break) break_pending = false;
  return stop;
}

void AcceptUnicodeKeys(bool accept) { unicode_keys = accept; }

char32_t KeyCharacter() { return key_character; }

void StartTone(unsigned hz) {
  if (hz > 18) host->tone(hz);
}

void StopTone() { host->tone(0); }

void WaitMilliseconds(unsigned ms) { host->wait_ms(ms); }

uint64_t ConsoleClock() { return host->clock_ms(); }
void SoundBell() { host->bell(); }

uint8_t ReadDisplayStatus() {
  // In retrace on every third read: a wait for "not in retrace" and then for
  // "in retrace" each ends after a read or two.
  return (status_reads++ % 3 == 2) ? 0x01 : 0x00;
}

void DisableInterrupts() {}
void EnableInterrupts() {}

void PresentConsole() {
  ConsoleView view{VideoCells, cursor_column, cursor_row, CursorVisible(), columns, rows, scrolls, scroll_count};
  scroll_count = 0;
  scrolls_dropped = false;
  host->present(view);
}

void RepaintConsole() {
  if (host->repaint != nullptr) host->repaint();
}

void LendTerminal(void (*use)(void* context), void* context) {
  if (host->lend == nullptr) {
    use(context);
    return;
  }
  host->lend(use, context);
}

void NoteRowsScrolled(int left, int top, int right, int bottom, int shift) {
  const int height = bottom - top + 1;
  if (shift == 0 || height < 1 || scrolls_dropped) return;
  if (scroll_count > 0) {
    RowScroll& last = scrolls[scroll_count - 1];
    if (last.left == left && last.top == top && last.right == right && last.bottom == bottom &&
        (last.shift < 0) == (shift < 0)) {
      // Once the rows have moved their whole height, nothing of what they held is left.
      int total = last.shift + shift;
      last.shift = static_cast<int16_t>(total < -height ? -height : total > height ? height : total);
      return;
    }
  }
  // More moves than this between two presents are left to the host's diff.
  if (scroll_count == kMaxScrolls) {
    scrolls_dropped = true;
    return;
  }
  scrolls[scroll_count++] = RowScroll{static_cast<int16_t>(left), static_cast<int16_t>(top),
                                      static_cast<int16_t>(right), static_cast<int16_t>(bottom),
                                      static_cast<int16_t>(shift)};
}

bool BreakPending() { return break_pending; }

void ClearBreak() { break_pending = false; }

}  // namespace tomeloom
