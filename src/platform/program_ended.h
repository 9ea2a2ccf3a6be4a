// The one way out of the program.
#pragma once

#include <string>

namespace tomeloom {

// Thrown wherever the program ends (Quit, a fatal I/O error, Ctrl-Break, a
// signal, the end of a test script) and caught by each program's main, which
// lets the host give the terminal back before it prints final_line.
struct ProgramEnded {
  int exit_code;
  std::string final_line;  // printed with a line end; may be empty
  // A complaint about how the program was started (no usable terminal) goes
  // to standard error; the system's own lines go to standard output.
  bool to_standard_error = false;
};

// Exit code when a scripted host runs out of keys.
constexpr int kScriptExhausted = -1;

}  // namespace tomeloom
