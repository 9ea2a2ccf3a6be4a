// tomeloom: the catalogue browser, started in the folder that holds sf.txt.

#include <cstdio>
#include <string>

#include "app/driver.h"
#include "app/program.h"
#include "platform/terminal_host.h"

int main() {
  std::string final_line;
  int exit_code = tomeloom::RunProgram(tomeloom::TerminalHost(), tomeloom::RunDriver, &final_line);
  if (!final_line.empty()) std::printf("%s\n", final_line.c_str());
  return exit_code;
}
