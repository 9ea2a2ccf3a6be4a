#include "platform/terminal_host.h"

// The emulated console on a real terminal, from four parts with one job
// each: terminal_caps (the terminfo description), terminal_output (the cells
// on the terminal), terminal_input (keys) and terminal_tty (modes, size and
// signals). This file joins them: when the terminal is taken over and given
// back, where the console sits on it, the message when it is too small, and
// the events the console reads.
//
// Placement: the console sits at the top left; the rest of the terminal is
// blank in light grey on black. A terminal smaller than the console shows a
// message instead until it is enlarged; keys typed meanwhile are kept and
// handed over afterwards, all but Ctrl-Break, which is noted at once.
//
// Ending: SIGTERM, SIGHUP and SIGINT only set a flag, which the next key read
// or poll turns into an orderly end (exit code 128 + the signal); the console
// unwinds and main gives the terminal back. A stop from outside (SIGTSTP)
// gives the terminal back, stops, and takes it again and repaints when
// continued. Nothing is drawn inside a signal handler.

#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/keys.h"
#include "platform/program_ended.h"
#include "platform/terminal_caps.h"
#include "platform/terminal_input.h"
#include "platform/terminal_output.h"
#include "platform/terminal_tty.h"

namespace tomeloom {
namespace {

// Exit code when no terminal can be used: the run never started.
constexpr int kNoTerminalExitCode = 126;
constexpr uint16_t kOutsideCell = 0x0720;  // a blank in light grey on black

struct HostState {
  bool started = false;
  bool start_failed = false;
  bool left = false;
  std::string failure_line;
  bool ascii_glyphs = false;

  // The console as last presented, kept to repaint it.
  std::vector<uint16_t> cells;
  int columns = 0;
  int rows = 0;
  int cursor_column = 0;
  int cursor_row = 0;
  bool cursor_visible = false;
  bool have_view = false;

  // The terminal, and the console's place on it: console row r shows on
  // terminal row r - first_row.
  int terminal_columns = 0;
  int terminal_rows = 0;
  int first_row = 0;
  bool too_small = false;
  std::vector<uint16_t> wanted;  // the terminal's cells for the next frame
  bool wanted_is_message = false;

  std::deque<HostEvent> queued;
  bool break_now = false;  // Ctrl-Break while the message is up
};
HostState host;

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0);
}

// Only the character type matters here; loading the user's whole locale
// would cost the start more than a fifth of a millisecond. True when the
// glyphs can be UTF-8.
bool ChooseLocale() {
  setlocale(LC_CTYPE, "");
  if (LocaleIsUtf8()) return true;
  // The glyphs need a UTF-8 character type whatever the user's language.
  for (const char* name : {"C.UTF-8", "C.utf8"}) {
    if (setlocale(LC_CTYPE, name) != nullptr && LocaleIsUtf8()) return true;
  }
  setlocale(LC_CTYPE, "");
  return false;
}

// Where the console goes on a terminal of this size; false when it does not fit.
bool Place() {
  host.first_row = 0;
  return host.terminal_columns >= host.columns && host.terminal_rows >= host.rows - host.first_row;
}

void ReadTerminalSize() {
  int columns = 0;
  int rows = 0;
  if (!TtySize(&columns, &rows)) {
    columns = host.terminal_columns > 0 ? host.terminal_columns : 80;
    rows = host.terminal_rows > 0 ? host.terminal_rows : 24;
  }
  host.terminal_columns = columns;
  host.terminal_rows = rows;
  SetOutputSize(columns, rows);
  host.wanted.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), kOutsideCell);
  host.wanted_is_message = false;
  host.too_small = host.have_view && !Place();
  // What a crash writes depends on the size (the scroll region's bottom).
  SetCrashRestore(LeaveBytes());
}

// The console's cells into the terminal's, where the placement puts them.
void Compose() {
  if (host.wanted_is_message) {
    std::fill(host.wanted.begin(), host.wanted.end(), kOutsideCell);
    host.wanted_is_message = false;
  }
  for (int row = host.first_row; row < host.rows; ++row) {
    const int terminal_row = row - host.first_row;
    if (terminal_row >= host.terminal_rows) break;
    memcpy(&host.wanted[static_cast<size_t>(terminal_row) * host.terminal_columns],
           &host.cells[static_cast<size_t>(row) * host.columns], static_cast<size_t>(host.columns) * 2);
  }
}

void DrawView() {
  const int cursor_row = host.cursor_row - host.first_row;
  const bool cursor = host.cursor_visible && host.cursor_column >= 0 && host.cursor_column < host.columns &&
                      cursor_row >= 0 && cursor_row < host.terminal_rows;
  DrawCells(host.wanted.data(), host.cursor_column, cursor_row, cursor);
  FlushFrame();
}

// Wrapped at word boundaries, so the sizes stay readable on a narrow terminal.
void ShowSizeMessage() {
  char text[160];
  snprintf(text, sizeof text,
           "Tomeloom needs a terminal of at least %d x %d; this one is %d x %d. Please enlarge it.", host.columns,
           host.rows, host.terminal_columns, host.terminal_rows);
  std::fill(host.wanted.begin(), host.wanted.end(), kOutsideCell);
  host.wanted_is_message = true;
  const int width = host.terminal_columns;
  int row = 0;
  int column = 0;
  for (const char* word = text; *word != '\0' && row < host.terminal_rows;) {
    while (*word == ' ') ++word;
    int length = 0;
    while (word[length] != '\0' && word[length] != ' ') ++length;
    if (length == 0) break;
    if (column > 0 && column + 1 + length > width) {
      ++row;
      column = 0;
    } else if (column > 0) {
      ++column;
    }
    if (row >= host.terminal_rows) break;
    for (int i = 0; i < length && column + i < width; ++i) {
      host.wanted[static_cast<size_t>(row) * width + column + i] =
          static_cast<uint16_t>(kOutsideCell & 0xFF00) | static_cast<uint8_t>(word[i]);
    }
    column += length;
    word += length;
  }
  DrawCells(host.wanted.data(), 0, 0, false);
  FlushFrame();
}

// Everything again from the cells kept: after a resize or a stop.
void Repaint() {
  if (host.too_small) {
    ShowSizeMessage();
  } else if (host.have_view) {
    Compose();
    DrawView();
  } else {
    FlushFrame();
  }
}

void OnResize() {
  ReadTerminalSize();
  Repaint();
}

void GiveBack() {
  FlushFrame();
  const std::string bytes = LeaveBytes();
  TtyWrite(bytes.data(), bytes.size());
  TtyCooked();
}

void TakeOver() {
  TtyRaw();
  ForgetTerminal();
  AddEnterScreen();
  ReadTerminalSize();
}

void Suspend() {
  ClearCrashRestore();
  GiveBack();
  StopNow();
  TakeOver();
  Repaint();
}

void RestoreAtExit() {
  if (host.started && !host.left) {
    host.left = true;
    ClearCrashRestore();
    GiveBack();
  }
}

bool Start() {
  if (!StartTty()) {
    host.failure_line = "Tomeloom needs a terminal: its standard input and output must both be one.";
    return false;
  }
  const bool utf8 = ChooseLocale();
  host.ascii_glyphs = !utf8;
  TerminalCaps caps;
  std::string used;
  if (!LoadTerminalCaps(getenv("TERM"), &caps, &used, &host.failure_line)) return false;
  StartOutput(caps, host.ascii_glyphs);
  StartInput(utf8);
  static bool exit_hook = false;
  if (!exit_hook) exit_hook = atexit(RestoreAtExit) == 0;
  host.queued.clear();
  host.break_now = false;
  TakeOver();
  if (host.too_small) ShowSizeMessage();
  return true;
}

bool EnsureStarted() {
  if (host.started) return true;
  if (host.start_failed) return false;
  host.started = Start();
  host.start_failed = !host.started;
  return host.started;
}

HostEvent EndEvent(int exit_code, const char* line) {
  HostEvent event;
  event.kind = HostEvent::kEnd;
  event.exit_code = exit_code;
  event.final_line = line;
  return event;
}

void TakeKey(const DecodedKey& decoded, void*) {
  // Ctrl-Break is noted when it is pressed, as on the PC: the size message
  // holds keys back, never the break.
  if (decoded.is_break && host.too_small) {
    host.break_now = true;
    return;
  }
  HostEvent event;
  event.kind = decoded.is_break ? HostEvent::kBreak : HostEvent::kKey;
  event.key = decoded.key;
  host.queued.push_back(event);
}

// The next event; without block, false when none is ready. Keys read while
// the terminal is too small wait in the queue until it is big enough.
bool NextEvent(bool block, HostEvent* event) {
  for (;;) {
    if (EndSignal() != 0) {
      *event = EndEvent(128 + EndSignal(), "");
      return true;
    }
    if (TakeStopRequest()) {
      Suspend();
      continue;
    }
    if (TakeResized()) {
      OnResize();
      continue;
    }
    if (host.break_now) {
      host.break_now = false;
      event->kind = HostEvent::kBreak;
      event->key = 0;
      return true;
    }
    if (!host.too_small && !host.queued.empty()) {
      *event = host.queued.front();
      host.queued.pop_front();
      return true;
    }
    switch (ReadInput(block ? -1 : 0, TakeKey, nullptr)) {
      case InputResult::kKeys:
      case InputResult::kWoken:
        continue;
      case InputResult::kTimeout:
        if (!block) return false;
        continue;
      case InputResult::kLost:
        *event = EndEvent(128 + SIGHUP, "");
        return true;
    }
  }
}

void Present(const ConsoleView& view) {
  if (host.left) return;
  if (!EnsureStarted()) throw ProgramEnded{kNoTerminalExitCode, host.failure_line};
  const size_t cells = static_cast<size_t>(view.columns) * static_cast<size_t>(view.rows);
  const bool resized = view.columns != host.columns || view.rows != host.rows;
  host.cells.assign(view.cells, view.cells + cells);
  host.columns = view.columns;
  host.rows = view.rows;
  host.cursor_column = view.cursor_column;
  host.cursor_row = view.cursor_row;
  host.cursor_visible = view.cursor_visible;
  const bool was_too_small = host.too_small;
  host.have_view = true;
  host.too_small = !Place();
  if (host.too_small) {
    // The message stays up; the cells are shown once they fit.
    if (!was_too_small || resized) ShowSizeMessage();
    return;
  }
  Compose();
  for (int i = 0; i < view.scroll_count && !resized; ++i) {
    const RowScroll& moved = view.scrolls[i];
    ScrollRows(moved.top - host.first_row, moved.bottom - host.first_row, moved.shift, host.wanted.data());
  }
  DrawView();
}

HostEvent WaitEvent() {
  if (host.left) return EndEvent(0, "");
  if (!EnsureStarted()) return EndEvent(kNoTerminalExitCode, host.failure_line.c_str());
  HostEvent event;
  NextEvent(true, &event);
  return event;
}

bool PollEvent(HostEvent* event) {
  if (!host.started || host.left) return false;
  return NextEvent(false, event);
}

// A 5 ms click cannot be played on a terminal, and BEL would be a different
// sound at a different length: silence.
void Tone(unsigned) {}

void WaitMs(unsigned ms) {
  struct timespec remaining = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR && EndSignal() == 0) {
  }
}

void Leave() {
  if (!host.started || host.left) return;
  host.left = true;
  ClearCrashRestore();
  GiveBack();
}

const ConsoleHost kHost = {Present, WaitEvent, PollEvent, Tone, WaitMs, Leave};

}  // namespace

const ConsoleHost& TerminalHost() { return kHost; }

}  // namespace tomeloom
