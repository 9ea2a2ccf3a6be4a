// What a host supplies to the emulated console. The console calls the host;
// nothing else in the program does.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace tomeloom {

// The screen as the console shows it to a host.
struct ConsoleView {
  const uint16_t* cells;  // 80 x 25, row after row: character byte low, attribute high
  int cursor_column;      // 0-based
  int cursor_row;         // 0-based
  bool cursor_visible;
};

// What a host's key read gives.
struct HostEvent {
  enum Kind : uint8_t {
    kKey,    // key holds the KeyCode
    kBreak,  // Ctrl-Break (Ctrl+C on a terminal)
    kEnd,    // the run must end now: exit_code and final_line say how
  };
  Kind kind = kKey;
  KeyCode key = 0;
  int exit_code = 0;
  const char* final_line = "";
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
};

}  // namespace tomeloom
