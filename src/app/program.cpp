/*
 * Brings the console services up in a fixed order, runs a program body on them, and turns a
 * ProgramEnded thrown by either into an exit code and one last line for standard output or
 * standard error.
 */
#include "app/program.h"

#include <cstdio>

#include "input/cursor_startup.h"
#include "input/key_reader.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/program_ended.h"
#include "screen/direct_write.h"

namespace tomeloom {

void StartServices(const ConsoleHost& host, int columns, int rows) {
  StartFiles();
  StartConsole(host, 3, columns, rows);
  DetectVideoMode();
  InitKeyboardReader();
  InitCursorControl();
}

int RunProgram(const ConsoleHost& host, void (*body)(), std::string* final_line, int columns, int rows) {
  int exit_code = 0;
  final_line->clear();
  std::string complaint;
  try {
    // Start-up stands inside the try, so that a ProgramEnded from it also reaches host.leave().
    StartServices(host, columns, rows);
    body();
  } catch (const ProgramEnded& ended) {
    exit_code = ended.exit_code;
    if (ended.to_standard_error) {
      complaint = ended.final_line;
    } else {
      *final_line = ended.final_line;
    }
  }
  host.leave();
  if (!complaint.empty()) std::fprintf(stderr, "%s\n", complaint.c_str());
  return exit_code;
}

}  // namespace tomeloom
