// tomeloom: the catalogue browser, started in the folder that holds sf.txt,
// or given a catalogue file of one's own with --catalogue. Arguments it does
// not know are ignored, so that without --catalogue the program runs as it
// always has.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/catalogue_file.h"
#include "app/driver.h"
#include "app/program.h"
#include "app/version.h"
#include "terminal/terminal_host.h"

namespace {

// A bad command line ends with a code of its own, apart from the 1 that the help text gives for a
// catalogue with errors.
constexpr int kUsageError = 2;
constexpr long kHeaderLinesMax = 65535;

const char kUsage[] =
    "usage: tomeloom [--catalogue FILE [--header N] [--check]] | --help | --version\n";

const char kHelp[] =
    "usage: tomeloom [--catalogue FILE [--header N] [--check]]\n"
    "       tomeloom --help | --version\n"
    "\n"
    "Browses the catalogue of science-fiction authors sf.txt in the current\n"
    "folder, full screen in an 80 x 25 window. Choosing an author writes the\n"
    "record to $tmp.txt in the same folder and shows it; \"Save last select\"\n"
    "keeps it under a new name (never replacing a file).\n"
    "\n"
    "  -c, --catalogue FILE\n"
    "              browse FILE, a catalogue of one's own, in place of sf.txt:\n"
    "              1 to 100000 records, up to 1 GiB, lines ending in CR LF, LF\n"
    "              or CR, in UTF-8 or code page 437. It is indexed at start\n"
    "              with the heading rule of tomeloom-index; with errors they\n"
    "              are printed and the program ends with 1. $tmp.txt and\n"
    "              saved records still go to the current folder.\n"
    "  --header N  FILE begins with N header lines (default 2)\n"
    "  --check     print FILE's errors and warnings and a summary, and end\n"
    "\n"
    "  Menus:   Up, Down  move     Enter  choose     Esc  back, or quit\n"
    "           with --catalogue the author menu also takes PgDn, PgUp (17\n"
    "           entries), Ctrl+PgDn, Ctrl+PgUp (the last, the first), and the\n"
    "           first letters of a name, typed within a second of each other\n"
    "  Record:  Down, Up, PgDn, PgUp, Ctrl+PgDn, Ctrl+PgUp, Right, Left,\n"
    "           Ctrl+Right, Ctrl+Left, Home, End     Esc  back to the menu\n"
    "\n"
    "A UTF-8 catalogue is shown in its own letters, of any script.\n"
    "To start with the sample catalogue, copy share/tomeloom/sf.txt from where\n"
    "tomeloom is installed (/usr/share or /usr/local/share) into a folder and\n"
    "start tomeloom there, or give it with --catalogue. See tomeloom(1).\n";

int UsageError(const char* problem) {
  std::fprintf(stderr, "tomeloom: %s\n%s", problem, kUsage);
  return kUsageError;
}

// "--name VALUE" or "--name=VALUE" (short: "-c VALUE"); advances i past it.
// False when argv[i] is not the option; *value is null when it lacks one.
bool OptionValue(int argc, char** argv, int& i, std::string_view name, std::string_view short_name,
                 const char** value) {
  std::string_view arg = argv[i];
  // The length is compared first, so that arg[name.size()] exists. "--header=5" gives "5",
  // "--header=" an empty string and not null, and "--headers" fails at the '='.
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
    *value = argv[i] + name.size() + 1;
    return true;
  }
  // An empty short_name means the option has no short form. Without that test an empty argument
  // would equal it and be taken for the option.
  if (arg != name && (short_name.empty() || arg != short_name)) return false;
  *value = i + 1 < argc ? argv[++i] : nullptr;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tomeloom::CatalogueRequest request;
  const char* header = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Help and version act as soon as they are met: a usage error before them wins, and the
    // arguments after them are not looked at.
    if (arg == "--help") return tomeloom::PrintInfo("tomeloom", kHelp);
    if (arg == "--version") return tomeloom::PrintVersion("tomeloom");
    const char* value = nullptr;
    // The call moves i onto a separate value, so the loop goes on behind it. The next argument is
    // taken whatever it looks like: "-c --check" names a file "--check" and asks for no check.
    if (OptionValue(argc, argv, i, "--catalogue", "-c", &value)) {
      if (!value || !*value) return UsageError("--catalogue wants a FILE");
      if (request.file) return UsageError("one --catalogue only");
      request.file = value;
    } else if (OptionValue(argc, argv, i, "--header", "", &value)) {
      // Unlike --catalogue, a repeated --header replaces the earlier one, and only the last is
      // converted, after the loop.
      if (!value) return UsageError("--header wants a number of lines");
      header = value;
    } else if (arg == "--check") {
      request.check_only = true;
    }
  }
  if (header) {
    char* end = nullptr;
    long lines = std::strtol(header, &end, 10);
    // An empty string needs its own test: strtol stops at its end and gives 0, which would pass.
    // "12x" leaves end at the 'x', and a number too large for long comes back as LONG_MAX, over
    // the maximum. What passes fits an int.
    if (*header == '\0' || *end != '\0' || lines < 0 || lines > kHeaderLinesMax) {
      return UsageError("--header wants a number of lines, 0 to 65535");
    }
    request.header_lines = static_cast<int>(lines);
  }
  if (!request.file && (header || request.check_only)) {
    return UsageError(header ? "--header goes with --catalogue FILE"
                             : "--check goes with --catalogue FILE");
  }
  // This runs before the terminal is taken over. Any result but kRunOnCatalogue is already the
  // exit code, and the browser does not start.
  if (request.file) {
    int code = tomeloom::PrepareCatalogue(request);
    if (code != tomeloom::kRunOnCatalogue) return code;
  }
  std::string final_line;
  int exit_code = tomeloom::RunProgram(tomeloom::TerminalHost(), tomeloom::RunDriver, &final_line);
  // RunProgram has given the terminal back by now, so the line lands on the ordinary screen.
  if (!final_line.empty()) std::printf("%s\n", final_line.c_str());
  return exit_code;
}
