// The console host that users run: the emulated screen in a real terminal,
// drawn with the terminal's own capabilities from its terminfo description.
#pragma once

#include "platform/console_host.h"

namespace tomeloom {

// The terminal is taken over at the first present or key wait, not before, so
// a program that ends before it draws leaves the terminal untouched.
const ConsoleHost& TerminalHost();

// How the host's own messages (no usable terminal, too small a terminal) name
// the program, "Tomeloom" unless set, and whether Esc and q end it at once
// (exit code 0) while the terminal is too small to show it; Ctrl+C always
// does then. Called before the terminal is taken.
void NameTerminalProgram(const char* name, bool esc_and_q_quit_when_small);

}  // namespace tomeloom
