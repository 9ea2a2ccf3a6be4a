// Start-up in the fixed order, the program's body, and the one way out.
#pragma once

#include <string>

#include "platform/console_host.h"

namespace tomeloom {

// Starts the services on host (run time, console, DetectVideoMode,
// InitKeyboardReader, InitCursorControl), runs body, and gives the terminal
// back however body ends. Returns the exit code (0 when body returns); the line
// to print on standard output after the terminal is back goes to final_line
// (empty for none). A complaint about how the program was started (no usable
// terminal) is written to standard error here, once the terminal is back.
// The console starts at columns x rows.
int RunProgram(const ConsoleHost& host, void (*body)(), std::string* final_line, int columns = kScreenColumns,
               int rows = kScreenRows);

}  // namespace tomeloom
