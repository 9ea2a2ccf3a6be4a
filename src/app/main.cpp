// tomeloom: the catalogue browser, started in the folder that holds sf.txt.
// --help and --version are its only arguments; any other is ignored, so that
// the program runs as it always has.

#include <cstdio>
#include <string>
#include <string_view>

#include "app/driver.h"
#include "app/program.h"
#include "app/version.h"
#include "platform/terminal_host.h"

namespace {

const char kHelp[] =
    "usage: tomeloom [--help | --version]\n"
    "\n"
    "Browses the catalogue of science-fiction authors sf.txt in the current\n"
    "folder, full screen in an 80 x 25 window. Choosing an author writes the\n"
    "record to $tmp.txt in the same folder and shows it; \"Save last select\"\n"
    "keeps it under a new name (never replacing a file).\n"
    "\n"
    "  Menus:   Up, Down  move     Enter  choose     Esc  back, or quit\n"
    "  Record:  Down, Up, PgDn, PgUp, Ctrl+PgDn, Ctrl+PgUp, Right, Left,\n"
    "           Ctrl+Right, Ctrl+Left, Home, End     Esc  back to the menu\n"
    "\n"
    "To start with the sample catalogue, copy share/tomeloom/sf.txt from where\n"
    "tomeloom is installed (/usr/share or /usr/local/share) into a folder and\n"
    "start tomeloom there. See tomeloom(1).\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help") return tomeloom::PrintInfo("tomeloom", kHelp);
    if (arg == "--version") return tomeloom::PrintVersion("tomeloom");
  }
  std::string final_line;
  int exit_code = tomeloom::RunProgram(tomeloom::TerminalHost(), tomeloom::RunDriver, &final_line);
  if (!final_line.empty()) std::printf("%s\n", final_line.c_str());
  return exit_code;
}
