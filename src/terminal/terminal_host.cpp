#include "terminal/terminal_host.h"

// The emulated console on a real terminal, from four parts with one job
// each: terminal_caps (the terminfo description), terminal_output (the cells
// on the terminal), terminal_input (keys) and terminal_tty (modes, size and
// signals). This file joins them: when the terminal is taken over and given
// back, where the console sits on it, the message when it is too small, and
// the events the console reads.
//
// Placement: the console sits at the top left; the rest of the terminal is
// blank in light grey on black. A terminal one row short of the console (24
// rows, the usual default) shows its rows 2 to 25: row 1 holds only the
// banner, or nothing. A smaller terminal shows a message instead until it is
// enlarged; keys typed meanwhile are kept and handed over afterwards, but
// Ctrl+C ends the run at once; where the program says so, Esc and q do
// instead, and Ctrl+C is dropped.
// A console that follows the terminal is asked to take its size whenever
// that changes (a resize event, which goes out even while the message is
// up); until it has, what fits of it is shown, and the message only below
// the smallest size it takes.
//
// A pipe being kept in a file (platform/input_spool) is copied on in the
// key wait, and the program hears of each growth as the key kKeyInputGrew,
// one at a time; so it does of a change of a file it follows
// (platform/file_watch), which the wait looks at while it waits.
//
// Ending: every signal that would end the process only sets a flag
// (platform/signals), which the next key read or poll turns into an orderly
// end (exit code 128 + the signal); the console unwinds and main gives the
// terminal back. A stop from outside (SIGTSTP) gives the terminal back,
// stops, and takes it again and repaints when continued. Nothing is drawn
// inside a signal handler.
//
// Sound: the console's tones cannot be played on a terminal, so they are
// silent and take no time; the bell is the terminal's own (terminfo bel).
//
// Repair: whatever else writes to the terminal (a pipe's writer, a job in
// the background) or changes its modes (SIGSTOP, then a shell) leaves it
// unlike the host's model of it. Ctrl+L, taken here and never handed on,
// and a continue after any stop write every cell again.

#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/background_news.h"
#include "platform/file_watch.h"
#include "platform/input_spool.h"
#include "terminal/key_decoder.h"
#include "platform/keys.h"
#include "platform/program_ended.h"
#include "platform/signals.h"
#include "terminal/terminal_caps.h"
#include "terminal/terminal_charset.h"
#include "terminal/terminal_input.h"
#include "terminal/terminal_output.h"
#include "terminal/terminal_tty.h"

namespace tomeloom {
namespace {

// Exit code when no terminal can be used: the run never started.
constexpr int kNoTerminalExitCode = 126;
constexpr int kBreakExitCode = 255;
constexpr TerminalCell kOutsideCell = TerminalBlank(0x07);  // a blank in light grey on black

struct HostState {
  // How the host's own messages name the program, and whether Esc and q end
  // it while the terminal is too small (NameTerminalProgram).
  std::string program_name = "Tomeloom";
  bool esc_quits_when_small = false;
  // The console follows the terminal's size from this size up
  // (FollowTerminalSize); the mouse's wheel is reported (ReportMouseWheel).
  bool follow = false;
  int min_columns = 0;
  int min_rows = 0;
  bool mouse = false;
  bool keep_screen = false;  // KeepMainScreen

  bool started = false;
  bool start_failed = false;
  bool left = false;
  std::string failure_line;

  // The console as last presented, as the terminal shows it, kept to repaint
  // it; none while the output's last frame is that (picture_in_output).
  std::vector<TerminalCell> cells;
  bool picture_in_output = false;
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
  int default_columns = 80;  // the description's size, for a terminal that cannot tell its own
  int default_rows = 24;
  bool too_small = false;
  // The terminal's cells for the next frame, where they are not the
  // console's own (one placed otherwise, or the message); made when needed.
  std::vector<TerminalCell> wanted;
  bool wanted_has_others = false;  // cells besides the console (the message): blank it first

  // A size asked of a console that follows the terminal, until a present
  // shows it taken; and whether the event that asks is still to go out.
  bool ask_outstanding = false;
  bool resize_ready = false;
  int asked_columns = 0;
  int asked_rows = 0;
  bool growth_queued = false;  // a kKeyInputGrew waits in the queue

  std::deque<HostEvent> queued;
  // A way out taken while the message is up: the program may be waiting for
  // a key that is held back, so the run ends here, as the program would.
  bool end_now = false;
  HostEvent end_event;
  bool tone_on = false;
  bool utf8 = false;  // the terminal is written in UTF-8
};
HostState host;

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0);
}

// The character set a locale's name gives after its '.' (de_DE.ISO-8859-1,
// de_DE.iso88591@euro), for a locale named but not installed; "" for none.
std::string NamedCodeset() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = getenv(variable);
    if (name != nullptr && *name != '\0') break;
  }
  const char* dot = name != nullptr ? strchr(name, '.') : nullptr;
  if (dot == nullptr) return "";
  std::string codeset(dot + 1, strcspn(dot + 1, "@"));
  return codeset;
}

bool IsUtf8Name(const std::string& codeset) {
  return strcasecmp(codeset.c_str(), "UTF-8") == 0 || strcasecmp(codeset.c_str(), "utf8") == 0;
}

// Only the character type matters here; loading the user's whole locale
// would cost the start more than a fifth of a millisecond. Gives the name of
// the locale's character set, or "" where it is UTF-8. A locale chosen with a
// set of its own is followed, as its terminal shows that set, even where it
// is named but not installed; the C locale says only that none was chosen,
// and takes C.UTF-8 where there is one, as nearly every terminal is UTF-8.
std::string ChooseLocale() {
  const char* chosen = setlocale(LC_CTYPE, "");
  if (LocaleIsUtf8()) return "";
  const std::string named = chosen == nullptr ? NamedCodeset() : "";
  if (!named.empty() && !IsUtf8Name(named)) return named;
  if (chosen == nullptr || strcmp(chosen, "C") == 0 || strcmp(chosen, "POSIX") == 0) {
    for (const char* name : {"C.UTF-8", "C.utf8"}) {
      if (setlocale(LC_CTYPE, name) != nullptr && LocaleIsUtf8()) return "";
    }
    setlocale(LC_CTYPE, "");
  }
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && *codeset != '\0' ? codeset : "ANSI_X3.4-1968";
}

// Where the console goes on a terminal of this size; false when it does not
// fit. One row short, its first row is left out. A console that follows the
// terminal fits from its smallest size up: it takes the terminal's soon.
bool Place() {
  if (host.follow) {
    host.first_row = 0;
    return host.terminal_columns >= host.min_columns && host.terminal_rows >= host.min_rows;
  }
  host.first_row = host.terminal_rows >= host.rows ? 0 : 1;
  return host.terminal_columns >= host.columns && host.terminal_rows >= host.rows - host.first_row;
}

// The size a console that follows the terminal is to have.
void FollowedSize(int* columns, int* rows) {
  *columns = std::clamp(host.terminal_columns, host.min_columns, kMaxScreenColumns);
  *rows = std::clamp(host.terminal_rows, host.min_rows, kMaxScreenRows);
}

// Asks the console to take the terminal's size, once for each new size.
void AskConsoleSize() {
  if (!host.follow || !host.have_view) return;
  int columns = 0;
  int rows = 0;
  FollowedSize(&columns, &rows);
  const bool have = host.ask_outstanding ? columns == host.asked_columns && rows == host.asked_rows
                                         : columns == host.columns && rows == host.rows;
  if (have) return;
  host.asked_columns = columns;
  host.asked_rows = rows;
  host.ask_outstanding = true;
  host.resize_ready = true;
}

// The console's picture taken out of the output's last frame, before that
// frame goes (another size, the size message).
void KeepPicture() {
  if (!host.picture_in_output) return;
  const size_t cells = static_cast<size_t>(host.columns) * static_cast<size_t>(host.rows);
  host.cells.assign(ShownCells(), ShownCells() + cells);
  host.picture_in_output = false;
}

void ReadTerminalSize() {
  int columns = 0;
  int rows = 0;
  if (!TtySize(&columns, &rows)) {
    columns = host.terminal_columns > 0 ? host.terminal_columns : host.default_columns;
    rows = host.terminal_rows > 0 ? host.terminal_rows : host.default_rows;
  }
  if (columns != host.terminal_columns || rows != host.terminal_rows) KeepPicture();
  host.terminal_columns = columns;
  host.terminal_rows = rows;
  SetOutputSize(columns, rows);
  host.wanted.clear();
  host.wanted_has_others = false;
  host.too_small = host.have_view && !Place();
  // What a crash writes depends on the size (the scroll region's bottom).
  SetCrashRestore(LeaveBytes());
  AskConsoleSize();
}

// The terminal's cells, all outside the console as yet.
void MakeWanted() {
  const size_t cells = static_cast<size_t>(host.terminal_columns) * static_cast<size_t>(host.terminal_rows);
  if (host.wanted.size() == cells) return;
  host.wanted.assign(cells, kOutsideCell);
  host.wanted_has_others = false;
}

// The console's cells into the terminal's, where the placement puts them,
// as far as they fit. A console that fills the terminal is its own grid.
const TerminalCell* Compose() {
  if (host.first_row == 0 && host.columns == host.terminal_columns && host.rows == host.terminal_rows) {
    // What the grid holds outside the console next time is not known.
    host.wanted_has_others = true;
    return host.picture_in_output ? ShownCells() : host.cells.data();
  }
  MakeWanted();
  if (host.wanted_has_others) {
    std::fill(host.wanted.begin(), host.wanted.end(), kOutsideCell);
    host.wanted_has_others = false;
  }
  const size_t columns = static_cast<size_t>(std::min(host.columns, host.terminal_columns));
  for (int row = host.first_row; row < host.rows; ++row) {
    const int terminal_row = row - host.first_row;
    if (terminal_row >= host.terminal_rows) break;
    TerminalCell* into = &host.wanted[static_cast<size_t>(terminal_row) * host.terminal_columns];
    std::copy_n(&host.cells[static_cast<size_t>(row) * host.columns], columns, into);
    if (columns < static_cast<size_t>(host.columns)) EndTerminalRow(into, static_cast<int>(columns));
  }
  return host.wanted.data();
}

bool CursorShown() {
  const int cursor_row = host.cursor_row - host.first_row;
  return host.cursor_visible && host.cursor_column >= 0 && host.cursor_column < host.columns && cursor_row >= 0 &&
         cursor_row < host.terminal_rows;
}

void DrawView(const TerminalCell* grid) {
  DrawCells(grid, host.cursor_column, host.cursor_row - host.first_row, CursorShown());
  FlushFrame();
}

// Wrapped at word boundaries, so the sizes stay readable on a narrow terminal.
void ShowSizeMessage() {
  char text[200];
  snprintf(text, sizeof text,
           "%s needs a terminal of at least %d x %d; this one is %d x %d. Please enlarge it, or press %s to quit.",
           host.program_name.c_str(), host.follow ? host.min_columns : host.columns,
           host.follow ? host.min_rows : host.rows - 1, host.terminal_columns, host.terminal_rows,
           host.esc_quits_when_small ? "Esc" : "Ctrl+C");
  KeepPicture();
  MakeWanted();
  std::fill(host.wanted.begin(), host.wanted.end(), kOutsideCell);
  host.wanted_has_others = true;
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
          TerminalCell{static_cast<uint8_t>(word[i]), kOutsideCell.style};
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
    DrawView(Compose());
  } else {
    FlushFrame();
  }
}

void OnResize() {
  ReadTerminalSize();
  // A console asked to take the new size draws itself once it has.
  if (!host.resize_ready) Repaint();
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

// Another program has the terminal meanwhile (an editor): given back as at
// a stop, and taken again afterwards. A stop of that program's job continued
// us as well, which the repaint here covers.
void Lend(void (*use)(void*), void* context) {
  if (!host.started || host.left) {
    use(context);
    return;
  }
  ClearCrashRestore();
  GiveBack();
  use(context);
  TakeOver();
  TakeContinued();
  Repaint();
}

// What the terminal shows and its modes may have been changed by others:
// nothing of it is taken as known, and every cell is written again. The
// alternate screen is not entered again: it is on, and entering it twice
// would cost some terminals the cursor that they keep for leaving it.
void Refresh() {
  ForgetTerminal();
  AddKeyModes();
  // A console about to take a new size draws itself once it has.
  if (host.resize_ready) {
    FlushFrame();
  } else {
    Repaint();
  }
}

// Continued after a stop that the host did not see coming (SIGSTOP): the
// raw mode as after a stop of its own, and everything drawn again.
void Resume() {
  TtyRaw();
  ReadTerminalSize();
  Refresh();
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
    host.failure_line = host.program_name + " needs a terminal: its standard input and output must both be one.";
    return false;
  }
  const std::string charset = ChooseLocale();
  const bool utf8 = charset.empty();
  host.utf8 = utf8;
  // A set that iconv does not know leaves ASCII stand-ins, and keys read as
  // ISO 8859-1.
  StartCharset(charset.c_str());
  TerminalCaps caps;
  std::string used;
  if (!LoadTerminalCaps(getenv("TERM"), host.program_name, &caps, &used, &host.failure_line)) return false;
  host.default_columns = caps.default_columns;
  host.default_rows = caps.default_rows;
  if (host.keep_screen) {
    caps.smcup.clear();
    caps.rmcup.clear();
    caps.keep_last_frame = true;
  }
  StartOutput(caps, utf8);
  SetMouseReporting(host.mouse);
  StartInput(utf8);
  static bool exit_hook = false;
  if (!exit_hook) exit_hook = atexit(RestoreAtExit) == 0;
  host.queued.clear();
  host.growth_queued = false;
  host.ask_outstanding = false;
  host.resize_ready = false;
  host.end_now = false;
  host.tone_on = false;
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
  // Ctrl+L repaints and Ctrl+Z stops, whatever the program is doing; neither
  // is a key of its own.
  if (!decoded.is_break && decoded.key == kKeyCtrlL) {
    Refresh();
    return;
  }
  if (!decoded.is_break && decoded.key == kKeyCtrlZ) {
    RequestStop();
    return;
  }
  if (host.too_small && !host.end_now) {
    if (decoded.is_break && host.esc_quits_when_small) return;  // a pager's Ctrl+C ends nothing
    if (decoded.is_break) {
      host.end_now = true;
      host.end_event = EndEvent(kBreakExitCode, "^C");
      return;
    }
    if (host.esc_quits_when_small && (decoded.key == kKeyEsc || decoded.key == AsciiKey('q'))) {
      host.end_now = true;
      host.end_event = EndEvent(0, "");
      return;
    }
  }
  HostEvent event;
  event.kind = decoded.is_break ? HostEvent::kBreak : HostEvent::kKey;
  event.key = decoded.key;
  event.character = decoded.character;
  host.queued.push_back(event);
}

uint64_t ClockMs();

// One kKeyInputGrew at a time waits in the queue.
void QueueGrowth() {
  if (host.growth_queued) return;
  HostEvent grew;
  grew.key = kKeyInputGrew;
  host.queued.push_back(grew);
  host.growth_queued = true;
}

// The next event; without block, false when none is ready. Keys read while
// the terminal is too small wait in the queue until it is big enough.
bool NextEvent(bool block, HostEvent* event) {
  for (;;) {
    if (PendingSignal() != 0) {
      *event = EndEvent(128 + PendingSignal(), "");
      return true;
    }
    if (TakeStopRequest()) {
      Suspend();
      continue;
    }
    if (TakeContinued()) {
      Resume();
      continue;
    }
    if (TakeResized()) {
      OnResize();
      continue;
    }
    if (host.end_now) {
      *event = host.end_event;
      return true;
    }
    if (host.resize_ready) {
      host.resize_ready = false;
      *event = HostEvent{};
      event->kind = HostEvent::kResize;
      event->columns = host.asked_columns;
      event->rows = host.asked_rows;
      return true;
    }
    if (!host.too_small && !host.queued.empty()) {
      *event = host.queued.front();
      host.queued.pop_front();
      if (event->kind == HostEvent::kKey && event->key == kKeyInputGrew) host.growth_queued = false;
      return true;
    }
    int wait = block ? -1 : 0;
    if (block) {
      const uint64_t now = ClockMs();
      if (FileWatchLook(now)) {
        QueueGrowth();
        if (!host.too_small) continue;
      }
      wait = FileWatchWaitMs(now);
    }
    switch (ReadInput(wait, TakeKey, nullptr, SpoolInputFd(), block ? FileWatchFd() : -1, BackgroundNewsFd())) {
      case InputResult::kKeys:
      case InputResult::kWoken:
        continue;
      case InputResult::kOther: {
        // Both read without waiting, whichever is ready.
        const bool arrived = SpoolArrived();
        const bool news = TakeBackgroundNews();
        if (FileWatchWoken(ClockMs()) || arrived || news) QueueGrowth();
        continue;
      }
      case InputResult::kTimeout:
        if (!block) return false;
        continue;
      case InputResult::kLost:
        *event = EndEvent(128 + SIGHUP, "");
        return true;
    }
  }
}

// The kept rows moved as the console moved its own, so that the rows a
// scroll only moved compare equal to the console's. Whole rows, whatever
// columns the move took: a kept row stays one that ToTerminalRow made.
void ShiftKeptRows(const RowScroll& moved) {
  const int top = std::max<int>(moved.top, 0);
  const int bottom = std::min<int>(moved.bottom, host.rows - 1);
  const int shift = moved.shift;
  if (top > bottom || shift == 0 || shift > bottom - top || -shift > bottom - top) return;
  const size_t width = static_cast<size_t>(host.columns);
  TerminalCell* cells = host.cells.data();
  const int from = shift < 0 ? top - shift : top;
  const int to = shift < 0 ? top : top + shift;
  const int count = bottom - top + 1 - (shift < 0 ? -shift : shift);
  memmove(cells + static_cast<size_t>(to) * width, cells + static_cast<size_t>(from) * width,
          static_cast<size_t>(count) * width * sizeof(TerminalCell));
}

[[noreturn]] void EndForNoTerminal() { throw ProgramEnded{kNoTerminalExitCode, host.failure_line, true}; }

void Present(const ConsoleView& view) {
  if (host.left) return;
  if (!EnsureStarted()) EndForNoTerminal();
  const size_t cells = static_cast<size_t>(view.columns) * static_cast<size_t>(view.rows);
  const bool resized = view.columns != host.columns || view.rows != host.rows;
  const bool kept = !resized && host.have_view && !host.picture_in_output && host.cells.size() == cells;
  host.columns = view.columns;
  host.rows = view.rows;
  host.cursor_column = view.cursor_column;
  host.cursor_row = view.cursor_row;
  host.cursor_visible = view.cursor_visible;
  const bool was_too_small = host.too_small;
  host.have_view = true;
  if (host.ask_outstanding && view.columns == host.asked_columns && view.rows == host.asked_rows) {
    host.ask_outstanding = false;
  }
  AskConsoleSize();
  host.too_small = !Place();
  if (!host.too_small && host.first_row == 0 && host.columns == host.terminal_columns &&
      host.rows == host.terminal_rows) {
    // The console is the terminal's grid: the output's last frame is its
    // picture, and its rows go to the output as they are.
    host.cells.clear();
    host.cells.shrink_to_fit();
    host.picture_in_output = true;
    host.wanted_has_others = true;
    for (int i = 0; i < view.scroll_count && !resized; ++i) {
      const RowScroll& moved = view.scrolls[i];
      ScrollConsoleRows(moved.top, moved.bottom, moved.shift, view.cells);
    }
    DrawConsoleCells(view.cells, host.cursor_column, host.cursor_row, CursorShown());
    FlushFrame();
    return;
  }
  host.cells.resize(cells);
  if (kept) {
    for (int i = 0; i < view.scroll_count; ++i) ShiftKeptRows(view.scrolls[i]);
  }
  for (int row = 0; row < view.rows; ++row) {
    const size_t at = static_cast<size_t>(row) * static_cast<size_t>(view.columns);
    // A row as the terminal is to show it is made again only where the
    // console's differs from it: such a row is its own terminal row.
    if (kept && memcmp(static_cast<const void*>(view.cells + at), &host.cells[at],
                       static_cast<size_t>(view.columns) * sizeof(Cell)) == 0) {
      continue;
    }
    ToTerminalRow(view.cells + at, view.columns, &host.cells[at]);
  }
  host.picture_in_output = false;
  if (host.too_small) {
    // The message stays up; the cells are shown once they fit.
    if (!was_too_small || resized) ShowSizeMessage();
    return;
  }
  // A console of another size leaves cells of the old one outside the new.
  if (resized) host.wanted_has_others = true;
  const TerminalCell* grid = Compose();
  // Moves of rows are a hint only for a console shown whole.
  const bool whole = host.columns <= host.terminal_columns && host.rows - host.first_row <= host.terminal_rows;
  for (int i = 0; i < view.scroll_count && !resized && whole; ++i) {
    const RowScroll& moved = view.scrolls[i];
    ScrollRows(moved.top - host.first_row, moved.bottom - host.first_row, moved.shift, grid);
  }
  DrawView(grid);
}

HostEvent WaitEvent() {
  if (host.left) return EndEvent(0, "");
  if (!EnsureStarted()) EndForNoTerminal();
  HostEvent event;
  NextEvent(true, &event);
  return event;
}

bool PollEvent(HostEvent* event) {
  if (!host.started || host.left) return false;
  return NextEvent(false, event);
}

// A 5 ms click cannot be played on a terminal, and BEL would be a different
// sound at a different length: silence. A refused key rings the bell instead.
void Tone(unsigned hz) { host.tone_on = hz != 0; }

// A wait while a tone is on only times the tone, which is silent here: it
// would cost every key of a paste 10 ms for nothing.
void WaitMs(unsigned ms) {
  if (host.tone_on) return;
  struct timespec remaining = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR && PendingSignal() == 0) {
  }
}

void Bell() {
  if (!host.started || host.left) return;
  AddBell();
  FlushFrame();
}

void Leave() {
  if (!host.started || host.left) return;
  host.left = true;
  ClearCrashRestore();
  GiveBack();
}

uint64_t ClockMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

// The console's own repaint: the next present writes every cell.
void ForgetShown() {
  if (!host.started || host.left) return;
  ForgetTerminal();
  AddKeyModes();
}

const ConsoleHost kHost = {Present, WaitEvent, PollEvent, Tone, WaitMs, Bell, Leave, ClockMs, ForgetShown, Lend};

}  // namespace

void NameTerminalProgram(const char* name, bool esc_and_q_quit_when_small) {
  host.program_name = name;
  host.esc_quits_when_small = esc_and_q_quit_when_small;
}

void FollowTerminalSize(int min_columns, int min_rows) {
  host.follow = true;
  host.min_columns = std::clamp(min_columns, 1, kMaxScreenColumns);
  host.min_rows = std::clamp(min_rows, 1, kMaxScreenRows);
}

void ReportMouseWheel() { host.mouse = true; }

void KeepMainScreen() { host.keep_screen = true; }

bool FollowedTerminalSize(int* columns, int* rows) {
  *columns = kScreenColumns;
  *rows = kScreenRows;
  if (!TtySize(&host.terminal_columns, &host.terminal_rows)) return false;
  if (host.follow) FollowedSize(columns, rows);
  return true;
}

const ConsoleHost& TerminalHost() { return kHost; }

bool TerminalWritesUtf8() { return host.started ? host.utf8 : ChooseLocale().empty(); }

}  // namespace tomeloom
