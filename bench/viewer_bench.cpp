// The viewer's keys on a generated file of 1 GiB, through the real ViewFile:
// a host hands it the measured key each time it waits, and keys that only set
// the scene (back to the start for a jump to the end, and the like) with the
// clock stopped. The screen is the emulated console's; presenting it is the
// terminal host's cost and is measured on its own.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/program_ended.h"
#include "viewer/viewer_buffer.h"
#include "viewer/viewer_screen.h"

namespace tomeloom::bench {
namespace {

constexpr int64_t kBigFile = int64_t{1} << 30;

// Which key is measured, and what puts the viewer where that key can act.
struct KeyPlan {
  KeyCode measured;
  KeyCode setup;             // sent with the clock stopped
  bool (*needs_setup)();     // asked before each measured key
};

bool Always() { return true; }
bool AtBottom() { return ViewerBuffer.AtBottom; }
bool AtTop() { return ViewerBuffer.AtTop; }

struct Driver {
  benchmark::State* state = nullptr;
  KeyPlan plan{};
  bool started = false;     // the first KeepRunning has been called
  bool setup_sent = false;  // the key being served is a setup key
};
Driver driver;

HostEvent KeyEvent(KeyCode key) {
  HostEvent event;
  event.key = key;
  return event;
}

HostEvent WaitEvent() {
  Driver& d = driver;
  bool after_setup = d.setup_sent;
  if (d.setup_sent) {
    d.setup_sent = false;
    if (d.started) d.state->ResumeTiming();
  }
  if (!after_setup && d.plan.needs_setup()) {
    if (d.started) d.state->PauseTiming();
    d.setup_sent = true;
    return KeyEvent(d.plan.setup);
  }
  if (!d.state->KeepRunning()) return KeyEvent(kKeyEsc);
  d.started = true;
  return KeyEvent(d.plan.measured);
}

bool PollEvent(HostEvent*) { return false; }
void Present(const ConsoleView&) {}
void Tone(unsigned) {}
void WaitMs(unsigned) {}
uint64_t ClockMs() { return 0; }
void Leave() {}

void Bell() {}

const ConsoleHost kKeyHost = {Present, WaitEvent, PollEvent, Tone, WaitMs, Bell, Leave, ClockMs};

void RunViewer(benchmark::State& state, const KeyPlan& plan) {
  const std::string file = GeneratedLinesFile(kBigFile, 1).string();
  driver = Driver{&state, plan, false, false};
  try {
    StartServices(kKeyHost);
    ViewFile(2, 79, 3, 23, 0x1E, std::string_view(file));
  } catch (const ProgramEnded& ended) {
    state.SkipWithError(("the viewer ended the program: " + ended.final_line).c_str());
    return;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ViewerDown(benchmark::State& state) { RunViewer(state, {kKeyDown, kKeyCtrlPgUp, AtBottom}); }
void BM_ViewerUp(benchmark::State& state) { RunViewer(state, {kKeyUp, kKeyCtrlPgDn, AtTop}); }
void BM_ViewerPgDn(benchmark::State& state) { RunViewer(state, {kKeyPgDn, kKeyCtrlPgUp, AtBottom}); }
void BM_ViewerPgUp(benchmark::State& state) { RunViewer(state, {kKeyPgUp, kKeyCtrlPgDn, AtTop}); }
// Each jump starts from the other end of the file.
void BM_ViewerCtrlPgDn(benchmark::State& state) { RunViewer(state, {kKeyCtrlPgDn, kKeyCtrlPgUp, Always}); }
void BM_ViewerCtrlPgUp(benchmark::State& state) { RunViewer(state, {kKeyCtrlPgUp, kKeyCtrlPgDn, Always}); }

BENCHMARK(BM_ViewerDown);
BENCHMARK(BM_ViewerUp);
BENCHMARK(BM_ViewerPgDn);
BENCHMARK(BM_ViewerPgUp);
BENCHMARK(BM_ViewerCtrlPgDn);
BENCHMARK(BM_ViewerCtrlPgUp);

// Opening the file and drawing the first page, then Esc: what the first
// screen costs before the terminal is involved.
HostEvent EscEvent() { return KeyEvent(kKeyEsc); }
const ConsoleHost kEscHost = {Present, EscEvent, PollEvent, Tone, WaitMs, Bell, Leave, ClockMs};

void BM_ViewerFirstPage(benchmark::State& state) {
  const std::string file = GeneratedLinesFile(kBigFile, 1).string();
  try {
    StartServices(kEscHost);
    for (auto _ : state) ViewFile(2, 79, 3, 23, 0x1E, std::string_view(file));
  } catch (const ProgramEnded& ended) {
    state.SkipWithError(("the viewer ended the program: " + ended.final_line).c_str());
  }
}
BENCHMARK(BM_ViewerFirstPage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tomeloom::bench
