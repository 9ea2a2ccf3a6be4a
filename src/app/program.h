// Start-up in the fixed order, the program's body, and the one way out.
#pragma once

#include <string>

#include "platform/console_host.h"

namespace tomeloom {

// The start-up order, once before anything else runs: the run time (files),
// the console on host, DetectVideoMode, InitKeyboardReader, InitCursorControl.
// The programs, the tests, the benchmarks and the fuzz targets all start so.
// The console starts at columns x rows.
void StartServices(const ConsoleHost& host, int columns = kScreenColumns, int rows = kScreenRows);

// Starts the services on host (StartServices), runs body, and gives the
// terminal back however body ends. Returns the exit code (0 when body returns); the line
// to print on standard output after the terminal is back goes to final_line
// (empty for none). A complaint about how the program was started (no usable
// terminal) is written to standard error here, once the terminal is back.
// The console starts at columns x rows, as StartServices.
int RunProgram(const ConsoleHost& host, void (*body)(), std::string* final_line, int columns = kScreenColumns,
               int rows = kScreenRows);

}  // namespace tomeloom
