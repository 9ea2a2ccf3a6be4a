#include "platform/terminal_host.h"

// Placeholder: replaced by the ncursesw host.
#include <curses.h>

namespace tomeloom {
namespace {
void Present(const ConsoleView&) {}
HostEvent WaitEvent() { HostEvent e; e.kind = HostEvent::kEnd; return e; }
bool PollEvent(HostEvent*) { return false; }
void Tone(unsigned) {}
void WaitMs(unsigned) {}
void Leave() {}
const ConsoleHost kHost = {Present, WaitEvent, PollEvent, Tone, WaitMs, Leave};
}  // namespace
const ConsoleHost& TerminalHost() { return kHost; }
}  // namespace tomeloom
