// The console host that users run: the emulated screen in a real terminal,
// drawn with the terminal's own capabilities from its terminfo description.
#pragma once

#include "platform/console_host.h"

namespace tomeloom {

// The terminal is taken over at the first present or key wait, not before, so
// a program that ends before it draws leaves the terminal untouched.
const ConsoleHost& TerminalHost();

}  // namespace tomeloom
