// What a host supplies to the emulated console. The console calls the host;
// nothing else in the program does.
#pragma once

#include <cstdint>

#include "platform/cell.h"
#include "platform/types.h"

namespace tomeloom {

// The screen that the system expects. The console takes another size at
// start-up; its cells are then columns x rows in the same order.
constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenCells = kScreenColumns * kScreenRows;

// Rows top..bottom of columns left..right (0-based, inclusive) whose cells
// moved shift rows within them: up when negative, down when positive. The
// rows the move left hold whatever was written there afterwards.
struct RowScroll {
  int16_t left, top, right, bottom;
  int16_t shift;
  bool operator==(const RowScroll&) const = default;
};

// The screen as the console shows it to a host.
struct ConsoleView {
  const Cell* cells;  // columns x rows, row after row
  int cursor_column;  // 0-based
  int cursor_row;     // 0-based
  bool cursor_visible;
  int columns = kScreenColumns;
  int rows = kScreenRows;
  // The moves of region scrolling since the last present, in the order they
  // were made; a hint, since the cells are what must be shown.
  const RowScroll* scrolls = nullptr;
  int scroll_count = 0;
};

// What a host's key read gives.
struct HostEvent {
  enum Kind : uint8_t {
    kKey,     // key holds the KeyCode
    kBreak,   // Ctrl-Break (Ctrl+C on a terminal)
    kEnd,     // the run must end now: exit_code and final_line say how
    kResize,  // the screen is to take columns x rows (a host whose console follows its terminal)
  };
  Kind kind = kKey;
  KeyCode key = 0;
  int exit_code = 0;
  const char* final_line = "";
  int columns = 0;
  int rows = 0;
  // A typed character beyond ASCII, else 0: the console gives it as
  // kKeyUnicode to a program that takes Unicode keys, and key (when not 0)
  // to any other. Never set with kBreak.
  char32_t character = 0;
};

struct ConsoleHost {
  // Shows the cells and the cursor.
  void (*present)(const ConsoleView& view);
  // Waits for the next event.
  HostEvent (*wait_event)();
  // The next event if one is waiting; false when none is.
  bool (*poll_event)(HostEvent* event);
  // Speaker on at hz (0 turns it off).
  void (*tone)(unsigned hz);
  // Waits; a host that cannot play a tone need not wait while one is on.
  void (*wait_ms)(unsigned ms);
  // The terminal's bell, where the host has one.
  void (*bell)();
  // Gives the terminal back; safe to call more than once.
  void (*leave)();
  // Milliseconds from a fixed point; only differences count.
  uint64_t (*clock_ms)();
  // What the screen shows may have been changed behind the host's back:
  // the next present writes every cell. Optional.
  void (*repaint)() = nullptr;
  // Gives the terminal back as a stop does (its modes, the main screen),
  // calls use(context), which may run another program on it, then takes the
  // terminal again and writes every cell. Optional: without it use is called
  // as it is.
  void (*lend)(void (*use)(void* context), void* context) = nullptr;
};

}  // namespace tomeloom
