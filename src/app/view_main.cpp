// tomeloom-view FILE: any file shown the way a record is shown, in the frame
// with the file's name as its title, with less's keys and search beside the
// record viewer's, until Esc or q.
//
// The file is opened once before the terminal is taken, so that a name that
// cannot be shown gets its message on a terminal left as it was.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/program.h"
#include "app/record_frame.h"
#include "app/version.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/terminal_host.h"
#include "viewer/pager.h"
#include "viewer/viewer_screen.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kCannotOpen = 1;
constexpr int kTitleLength = 38;
constexpr tomeloom::CellAttribute kHelpAttribute = 0x70;
constexpr uint8_t kUnshowable = '?';

const char kUsage[] = "usage: tomeloom-view FILE\n";

const char kHelp[] =
    "usage: tomeloom-view FILE\n"
    "       tomeloom-view --help | --version\n"
    "\n"
    "Shows FILE, a text file of any size, full screen in an 80 x 25 window,\n"
    "the way tomeloom shows a record. Lines end with CR LF or LF. A file of up\n"
    "to 30000 bytes shows each line as one row, however long; in a larger one\n"
    "a line of more than 300 bytes is shown in pieces of 300 bytes.\n"
    "A file that grows while shown is followed to its new end by Ctrl+PgDn.\n"
    "\n"
    "Keys:\n"
    "  Down, Up, j, k         one line down or up\n"
    "  PgDn, PgUp, Space, b   one page down or up\n"
    "  Ctrl+PgDn, Ctrl+PgUp   the end or the start of the file; also G, g\n"
    "  Right, Left            one column sideways\n"
    "  Ctrl+Right, Ctrl+Left  half a window sideways\n"
    "  Home                   back to the left edge\n"
    "  End                    to the end of the page's first line\n"
    "  / TEXT Enter           search forward: the next line holding TEXT on top\n"
    "  ? TEXT Enter           search backward\n"
    "  n, N                   the last search again, the same way or the other way\n"
    "  Esc, q                 quit\n"
    "\n"
    "TEXT is typed on the bottom row: Left, Right, Home, End, Backspace and Del\n"
    "edit it, Enter searches, Esc or Ctrl+C leaves it; an empty TEXT is the last\n"
    "one again. A TEXT without capital letters matches regardless of case. Every\n"
    "match on the screen shows in reverse colours until the next search. A long\n"
    "search shows how far it has come; Esc or Ctrl+C stops it.\n";

std::string_view shown_name;

// Decodes the UTF-8 character at text[i] and moves i past it; -1 for a byte
// that starts no valid character (i then moves past that byte alone).
long NextCodePoint(std::string_view text, size_t& i) {
  uint8_t lead = static_cast<uint8_t>(text[i]);
  int extra;
  long code;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    code = lead & 0x07;
  } else {
    ++i;
    return -1;
  }
  if (i + extra >= text.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k <= extra; ++k) {
    uint8_t next = static_cast<uint8_t>(text[i + k]);
    if ((next & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    code = (code << 6) | (next & 0x3F);
  }
  static const long kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += static_cast<size_t>(extra) + 1;
  return code;
}

// The host's name as the screen can show it: UTF-8 turned into code page 437
// where it has the character, '?' where not, blanks up to 38 bytes, cut at 38.
// Never a 0xFF, which the screen writer would take for a colour escape.
tomeloom::ShortString TitleOf(std::string_view name) {
  tomeloom::ShortString title(kTitleLength);
  size_t i = 0;
  while (i < name.size() && title.length() < kTitleLength) {
    long code = NextCodePoint(name, i);
    int shown = code < 0 ? -1 : code == 0xA0 ? ' ' : tomeloom::UnicodeToCp437(static_cast<char32_t>(code));
    if (code >= 0 && code < 0x20) shown = kUnshowable;  // control bytes are not names' glyphs
    if (shown < 0 || shown == 0xFF) shown = kUnshowable;
    title.Append(static_cast<uint8_t>(shown));
  }
  while (title.length() < kTitleLength) title.Append(' ');
  return title;
}

void ShowNamedFile() {
  tomeloom::CurrentAttribute = kHelpAttribute;
  tomeloom::DrawRecordFrame(TitleOf(shown_name));
  tomeloom::ViewFile(2, 79, 3, 23, 0x1E, shown_name, tomeloom::StartPager());
  // A Ctrl+C typed in the viewer ends the program as in tomeloom, at the next
  // console write: here, now that the viewer is left.
  if (tomeloom::BreakPending()) tomeloom::ConsoleWrite(std::string_view());
}

// Why the file cannot be shown, or nullptr when it can: it must open for
// reading and be a regular file, since the viewer takes its size and seeks
// in it. The open does not wait for a pipe's writer.
const char* WhyNotShown(const char* name) {
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat st;
  const char* why = nullptr;
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    why = std::strerror(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  }
  close(fd);
  return why;
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = nullptr;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!options_ended && (arg == "--help" || arg == "-h")) {
      return tomeloom::PrintInfo("tomeloom-view", kHelp);
    }
    if (!options_ended && arg == "--version") return tomeloom::PrintVersion("tomeloom-view");
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "tomeloom-view: unknown option '%s'\n%s", argv[i], kUsage);
      return kUsageError;
    }
    if (file) {
      std::fprintf(stderr, "tomeloom-view: one FILE only\n%s", kUsage);
      return kUsageError;
    }
    file = argv[i];
  }
  if (!file) {
    std::fputs(kUsage, stderr);
    return kUsageError;
  }
  if (const char* why = WhyNotShown(file)) {
    std::fprintf(stderr, "tomeloom-view: cannot open '%s': %s\n", file, why);
    return kCannotOpen;
  }
  shown_name = file;
  tomeloom::NameTerminalProgram("tomeloom-view", true);
  std::string final_line;
  int exit_code = tomeloom::RunProgram(tomeloom::TerminalHost(), ShowNamedFile, &final_line);
  if (!final_line.empty()) std::printf("%s\n", final_line.c_str());
  return exit_code;
}
