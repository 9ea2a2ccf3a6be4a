// The terminal host's present, on a pseudo-terminal of 80 x 25 whose output a
// thread reads and counts: the time of a present includes writing to the
// terminal, and "bytes" says how much each present wrote.
//
// The host talks to standard input and output, so the pseudo-terminal is put
// in their place for the length of each benchmark only; the reports go to the
// real standard output in between. The host stays started until the end of
// the run, when TerminalBenchEnd gives the pseudo-terminal back its modes.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "bench_support.h"
#include "platform/console.h"
#include "platform/program_ended.h"
#include "terminal/terminal_host.h"
#include "screen/direct_write.h"
#include "screen/strings.h"
#include "viewer/region_scroll.h"

namespace tomeloom::bench {

void TerminalBenchEnd();

namespace {

struct Terminal {
  bool open = false;
  bool host_started = false;
  int master = -1;
  int slave = -1;
  int saved_stdin = -1;
  int saved_stdout = -1;
  std::atomic<long long> bytes{0};
  std::atomic<bool> stop{false};
  std::thread reader;
};
Terminal terminal;

void ReadOutput() {
  char buffer[1 << 16];
  while (!terminal.stop.load()) {
    struct pollfd p = {terminal.master, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    ssize_t n = read(terminal.master, buffer, sizeof buffer);
    if (n > 0) terminal.bytes += n;
  }
}

bool OpenTerminal() {
  if (terminal.open) return true;
  struct winsize size = {};
  size.ws_row = kScreenRows;
  size.ws_col = kScreenColumns;
  if (openpty(&terminal.master, &terminal.slave, nullptr, nullptr, &size) != 0) return false;
  // The same terminal as bench/compare-pagers gives both pagers by default.
  setenv("TERM", "xterm-256color", 1);
  terminal.saved_stdin = dup(STDIN_FILENO);
  terminal.saved_stdout = dup(STDOUT_FILENO);
  dup2(terminal.slave, STDIN_FILENO);
  terminal.reader = std::thread(ReadOutput);
  terminal.open = true;
  return true;
}

// The host's output goes to the pseudo-terminal while attached.
void Attach() {
  std::cout.flush();
  std::fflush(stdout);
  dup2(terminal.slave, STDOUT_FILENO);
}

void Detach() { dup2(terminal.saved_stdout, STDOUT_FILENO); }

// Waits until the reader has taken everything written so far.
long long SettledBytes() {
  long long last = -1;
  while (terminal.bytes.load() != last) {
    last = terminal.bytes.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return last;
}

Cell screens[2][kScreenCells];

ShortString Glyph(uint8_t character) {
  ShortString text;
  text.Append(character);
  return text;
}

ShortString Blanks(int n) { return RepeatString(Glyph(' '), n); }

// A record on the screen as the program shows it: frame, title, page, bar,
// help line. Different pages of text give screens with no row in common; the
// other palette changes every cell's colours as well.
void DrawRecordScreen(size_t first_line, bool other_palette = false) {
  const CellAttribute frame = other_palette ? 0x1A : 0x1F;
  const CellAttribute title = other_palette ? 0x1B : 0x1C;
  const CellAttribute text = other_palette ? 0x17 : 0x1E;
  const CellAttribute bar = other_palette ? 0x30 : 0x70;
  constexpr uint8_t kVertical = 0xBA;    // ║
  constexpr uint8_t kHorizontal = 0xCD;  // ═
  constexpr uint8_t kTrack = 0xB2;       // ▓
  constexpr uint8_t kMarker = 0xB0;      // ░
  std::fill(VideoCells, VideoCells + kScreenCells, BlankCell(0x07));
  WriteAt(1, 1, Blanks(80), other_palette ? 0x10 : 0x07);
  WriteAt(1, 2, RepeatString(Glyph(kHorizontal), 80), frame);
  WriteAt(8, 2, ShortString(" A Catalogue Entry, Its Title "), title);
  for (int row = 3; row <= 23; ++row) {
    WriteAt(1, row, Glyph(kVertical), frame);
    WriteAt(80, row, Glyph(kVertical), frame);
    WriteAt(2, row, Blanks(78), text);
    WriteAt(2, row, ShortString(SampleLine(first_line + static_cast<size_t>(row))), text);
  }
  WriteAt(1, 24, Blanks(80), other_palette ? 0x10 : 0x07);
  WriteAt(2, 24, RepeatString(Glyph(kTrack), 78), bar);
  WriteAt(2, 24, Glyph(kMarker), bar);
  WriteAt(1, 25, Blanks(80), bar);
  WriteAt(2, 25, ShortString("Esc: back   Up Down PgUp PgDn: move   Ctrl+PgUp Ctrl+PgDn: ends"), bar);
}

// Text as a program colours it (git log --color, ls --color, man): its words
// in turn plain, bold, in a colour of the 256, underlined, in 24-bit colour,
// each row on the whole width.
void DrawStyledScreen(Cell* cells, size_t first_line) {
  const CellStyle styles[] = {
      CellStyle{0x07},
      CellStyle{0x07, kEffectBold},
      CellStyle{0x07, 0, kColourIndexed | 33},
      CellStyle{0x07, kEffectUnderline},
      CellStyle{0x07, 0, kColourRgb | 0xD75F00},
  };
  for (int row = 0; row < kScreenRows; ++row) {
    const std::string& line = SampleLine(first_line + static_cast<size_t>(row));
    size_t word = static_cast<size_t>(row);
    for (int column = 0; column < kScreenColumns; ++column) {
      const size_t at = static_cast<size_t>(column);
      const char c = at < line.size() ? line[at] : ' ';
      if (c == ' ' && at > 0 && at <= line.size() && line[at - 1] != ' ') ++word;
      const CellStyle& style = c == ' ' ? styles[0] : styles[word % std::size(styles)];
      cells[row * kScreenColumns + column] = Cell::Unicode(static_cast<unsigned char>(c), style);
    }
  }
}

ConsoleView ViewOf(const Cell* cells) { return ConsoleView{cells, 1, 23, true}; }

bool Prepare(benchmark::State& state) {
  if (!OpenTerminal()) {
    state.SkipWithError("no pseudo-terminal");
    return false;
  }
  StartServices(SilentHost());
  return true;
}

// The host's first present starts it; the host then has its own signal
// handlers, and the benchmarks should stay easy to interrupt.
void PresentCells(const Cell* cells) {
  TerminalHost().present(ViewOf(cells));
  if (!terminal.host_started) {
    terminal.host_started = true;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
  }
}

// The first present, which starts the host; false (and the benchmark
// skipped) when it cannot.
bool FirstPresent(benchmark::State& state, const Cell* cells) {
  try {
    PresentCells(cells);
  } catch (const ProgramEnded& ended) {
    Detach();
    state.SkipWithError(("the terminal host did not start: " + ended.final_line).c_str());
    return false;
  }
  return true;
}

void ReportBytes(benchmark::State& state, long long before) {
  long long after = SettledBytes();
  Detach();
  state.counters["bytes"] =
      benchmark::Counter(static_cast<double>(after - before), benchmark::Counter::kAvgIterations);
}

// Two screens with no cell in common, in turn: every cell changes.
void BM_TerminalPresentFullScreen(benchmark::State& state) {
  if (!Prepare(state)) return;
  DrawRecordScreen(0);
  std::copy(VideoCells, VideoCells + kScreenCells, screens[0]);
  DrawRecordScreen(500, true);
  std::copy(VideoCells, VideoCells + kScreenCells, screens[1]);
  Attach();
  if (!FirstPresent(state, screens[1])) return;
  long long before = SettledBytes();
  int which = 0;
  for (auto _ : state) {
    PresentCells(screens[which]);
    which ^= 1;
  }
  ReportBytes(state, before);
}
BENCHMARK(BM_TerminalPresentFullScreen)->Unit(benchmark::kMicrosecond);

// What the viewer's PgDn leaves: a new page of text in the same frame.
void BM_TerminalPresentNewPage(benchmark::State& state) {
  if (!Prepare(state)) return;
  DrawRecordScreen(0);
  std::copy(VideoCells, VideoCells + kScreenCells, screens[0]);
  DrawRecordScreen(500);
  std::copy(VideoCells, VideoCells + kScreenCells, screens[1]);
  Attach();
  if (!FirstPresent(state, screens[1])) return;
  long long before = SettledBytes();
  int which = 0;
  for (auto _ : state) {
    PresentCells(screens[which]);
    which ^= 1;
  }
  ReportBytes(state, before);
}
BENCHMARK(BM_TerminalPresentNewPage)->Unit(benchmark::kMicrosecond);

// One row of the page changes, in turn between two texts.
void BM_TerminalPresentOneRow(benchmark::State& state) {
  if (!Prepare(state)) return;
  DrawRecordScreen(0);
  std::copy(VideoCells, VideoCells + kScreenCells, screens[0]);
  WriteAt(2, 12, Blanks(78), 0x1E);
  WriteAt(2, 12, ShortString(SampleLine(700)), 0x1E);
  std::copy(VideoCells, VideoCells + kScreenCells, screens[1]);
  Attach();
  if (!FirstPresent(state, screens[1])) return;
  long long before = SettledBytes();
  int which = 0;
  for (auto _ : state) {
    PresentCells(screens[which]);
    which ^= 1;
  }
  ReportBytes(state, before);
}
BENCHMARK(BM_TerminalPresentOneRow)->Unit(benchmark::kMicrosecond);

// What the viewer's Down leaves: the page's rows one up, a new last row.
void BM_TerminalPresentLineDown(benchmark::State& state) {
  if (!Prepare(state)) return;
  DrawRecordScreen(0);
  Attach();
  if (!FirstPresent(state, VideoCells)) return;
  long long before = SettledBytes();
  size_t next = 24;
  // What the console reports of ScrollRegionUp(2, 4, 79, 23, 1).
  const RowScroll moved = {1, 2, 78, 22, -1};
  for (auto _ : state) {
    ScrollRegionUp(2, 4, 79, 23, 1);
    WriteAt(2, 23, Blanks(78), 0x1E);
    WriteAt(2, 23, ShortString(SampleLine(next++)), 0x1E);
    ConsoleView view = ViewOf(VideoCells);
    view.scrolls = &moved;
    view.scroll_count = 1;
    TerminalHost().present(view);
  }
  ReportBytes(state, before);
}
BENCHMARK(BM_TerminalPresentLineDown)->Unit(benchmark::kMicrosecond);

// Two pages of styled text in turn, as a pager's page down shows them.
void BM_TerminalPresentStyledPage(benchmark::State& state) {
  if (!Prepare(state)) return;
  DrawStyledScreen(screens[0], 0);
  DrawStyledScreen(screens[1], 500);
  Attach();
  if (!FirstPresent(state, screens[1])) return;
  long long before = SettledBytes();
  int which = 0;
  for (auto _ : state) {
    PresentCells(screens[which]);
    which ^= 1;
  }
  ReportBytes(state, before);
}
BENCHMARK(BM_TerminalPresentStyledPage)->Unit(benchmark::kMicrosecond);

}  // namespace

void TerminalBenchEnd() {
  if (!terminal.open) return;
  if (terminal.host_started) {
    Attach();
    TerminalHost().leave();
    SettledBytes();
    Detach();
  }
  terminal.stop = true;
  terminal.reader.join();
  dup2(terminal.saved_stdin, STDIN_FILENO);
  close(terminal.master);
  close(terminal.slave);
  terminal.open = false;
}

}  // namespace tomeloom::bench
