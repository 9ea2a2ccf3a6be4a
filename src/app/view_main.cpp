// tomeloom-view FILE: any file shown the way a record is shown, in the frame
// with the file's name as its title, with less's keys and search beside the
// record viewer's, until Esc or q. The frame fills the terminal, whatever its
// size, and is laid out again when it changes. Standard input is shown as
// less shows it, in the plain layout: text on every column and every row but
// the last, which holds the position; long lines wrap there unless -S
// chops them. --plain and --frame choose, and # turns one into the other.
//
// The file is opened once before the terminal is taken, so that a name that
// cannot be shown gets its message on a terminal left as it was.
//
// The text is UTF-8 or code page 437: by the file's first 64 KiB where the
// terminal is written in UTF-8 (TerminalWritesUtf8), code page 437 where it
// is not, or as --encoding says; the help line's right end tells which.
//
// Without FILE (or with -) it shows standard input, and reads the keys from
// the controlling terminal, which takes standard input's place: the rest of
// the program knows one terminal, on descriptors 0 and 1. A pipe is kept in
// a temporary file as it arrives (platform/input_spool) and shown as a file
// that grows; a regular file is shown as it is, unless it is UTF-16 or its
// size says nothing (/proc): it then goes through the spool too.
//
// Standard output no terminal (tomeloom-view FILE > copy, or in a pipe): the
// input is copied there byte for byte, as cat and less do, and no terminal
// is taken.
//
// Several FILEs are shown one at a time (app/file_list), each in its own
// run of the viewer; the pager asks here for the file :n, :p, :x or :e
// names, which is opened before the viewer leaves the one shown. A FILE
// named while standard input is no terminal (a script, a pipe into the
// program) takes the keys from the controlling terminal, as less does.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/file_list.h"
#include "app/program.h"
#include "app/record_frame.h"
#include "app/inline_text.h"
#include "app/version.h"
#include "app/view_options.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/escaped_name.h"
#include "platform/input_spool.h"
#include "screen/direct_write.h"
#include "terminal/terminal_host.h"
#include "viewer/pager.h"
#include "viewer/pager_help.h"
#include "viewer/text_encoding.h"
#include "viewer/viewer_buffer.h"
#include "viewer/viewer_screen.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kCannotOpen = 1;
constexpr int kNoTerminal = 126;
constexpr int kMinColumns = 40;
constexpr int kMinRows = 10;
constexpr tomeloom::CellAttribute kHelpAttribute = 0x70;
constexpr tomeloom::CellAttribute kTextAttribute = 0x1E;
constexpr tomeloom::CellAttribute kPlainTextAttribute = 0x07;
// -F reads no further than this: a text that fits a screen is smaller.
constexpr size_t kMostInline = 4 << 20;

const char kUsage[] =
    "usage: tomeloom-view FILE...\n"
    "       COMMAND | tomeloom-view [-]\n"
    "       options before or after: -F -X -R -S -N -i -I +G +N +/TEXT +F --mouse\n"
    "                                --plain --frame --encoding=utf-8|cp437 --\n";

const char kHelp[] =
    "usage: tomeloom-view FILE...\n"
    "       COMMAND | tomeloom-view [-]\n"
    "       options before or after: -F -X -R -S -N -i -I +G +N +/TEXT +F --mouse\n"
    "                                --plain --frame --encoding=utf-8|cp437 --\n"
    "       tomeloom-view --help | --version\n"
    "\n"
    "Shows FILE, a text file of any size, the way tomeloom shows a record, in\n"
    "a frame that fills the terminal (at least 40 x 10) and follows its size.\n"
    "Lines end with CR LF or LF. A file of up to 30000 bytes shows each line as\n"
    "one row, however long; in a larger one a line of more than 300 bytes is\n"
    "shown in pieces of 300 bytes. A file that grows while shown is followed to\n"
    "its new end by Ctrl+PgDn, and by F as it grows. Several FILEs are shown\n"
    "one at a time (:n, :p, :x, :e), the title saying \"a (1 of 3)\"; one that\n"
    "cannot be opened is passed over with a message. With standard input no\n"
    "terminal, the keys come from the terminal (/dev/tty).\n"
    "\n"
    "Without FILE, or with -, it shows standard input (a pipe, or a file given\n"
    "with <) and reads the keys from the terminal, in the plain layout, as less\n"
    "shows it: the text on every column and every row but the last, which says\n"
    "where the page is (lines 1-24/2000, the per cent, (END)); long lines wrap\n"
    "there and the line moves go by rows. A pipe is shown as it comes:\n"
    "the first page as soon as it has arrived. It is read only 16 MiB ahead of\n"
    "the page; Ctrl+PgDn and a search read on, until Esc or Ctrl+C stops them.\n"
    "What arrives is kept in a temporary file in $TMPDIR (or /tmp), removed\n"
    "when the program ends.\n"
    "With standard output no terminal, the input is copied there unchanged.\n"
    "\n"
    "Options, as less takes them; letters may go together (-FRX). They come\n"
    "first from TOMELOOM_VIEW or, where it is not set, from the letters F, R, X,\n"
    "S, N, i and I of LESS (git sets LESS=FRX for its pager):\n"
    "  -F        when the text fits on one screen, write it on the terminal and\n"
    "            quit at once (an empty input quits at once)\n"
    "  -X        no alternate screen: the last page stays on the terminal\n"
    "  -i        searches ignore case unless TEXT holds a capital (as without)\n"
    "  -I        searches ignore case always\n"
    "  -S        chop long lines in the plain layout too, rather than wrap them\n"
    "  -N        each line's number before it, on its first row\n"
    "  -R        accepted, for settings made for less: colours always show\n"
    "  +F        start following the end of the file, as F does\n"
    "  --plain, --frame  the plain layout or the frame, whatever is shown\n"
    "  +G        start at the end of the file\n"
    "  +N        start at line N\n"
    "  +/TEXT    start at the first line that holds TEXT\n"
    "  --mouse   the mouse wheel moves the page (selecting text then needs Shift)\n"
    "  --        the next argument is FILE, whatever it begins with\n"
    "\n"
    "The text is UTF-8 when the first 64 KiB are (colour escapes aside) and the\n"
    "terminal is written in UTF-8 (the locale's character set, or C.UTF-8 where\n"
    "no locale is chosen), and code page 437 otherwise; the help line's right\n"
    "end says which. --encoding=utf-8 or --encoding=cp437 chooses.\n"
    "In UTF-8 a character takes its width in columns, a TAB reaches the next\n"
    "multiple of 8, a control character shows as ^X in reverse, and a byte that\n"
    "is not UTF-8 as one cell of its own.\n"
    "\n";

std::string shown_name;   // what the viewer opens
tomeloom::FileList* file_list = nullptr;  // the FILEs named, when any
tomeloom::PagerStart pager_start;
std::string shown_title;  // what the frame's top says
bool help_shown = false;  // h's text is shown: the frame names it
tomeloom::EncodingChoice encoding = tomeloom::EncodingChoice::kByContent;
bool encoding_given = false;
bool file_open = false;  // the viewer has the file open and has chosen its encoding
bool plain = false;      // the plain layout, else the framed one
bool chop = false;       // -S: long lines chopped in the plain layout too
bool line_numbers = false;

// The frame for the screen's size now; the viewer's window is its inside,
// rows 2 to the last but two, the bar on the last but one.
void DrawFrame() {
  const int columns = tomeloom::ScreenColumns();
  const int rows = tomeloom::ScreenRows();
  tomeloom::CurrentAttribute = kHelpAttribute;
  tomeloom::DrawScreenFrame(help_shown ? tomeloom::kPagerHelpTitle : shown_title, columns, rows);
}

void SetLayoutOfLines() {
  tomeloom::SetLineLayout(plain && !chop, line_numbers, plain);
  tomeloom::ViewerWindow.Attribute = plain ? kPlainTextAttribute : kTextAttribute;
}

// The encoding on the help line's right end, short of its last column; the
// plain layout has no help line.
void DrawEncoding() {
  file_open = true;
  SetLayoutOfLines();
  if (plain) return;
  const int column = tomeloom::ScreenColumns() - 5;
  const bool utf8 = tomeloom::ViewerBuffer.Encoding == tomeloom::TextEncoding::kUtf8;
  tomeloom::WriteAt(column, tomeloom::ScreenRows(), tomeloom::ShortString(utf8 ? "UTF-8" : "CP437"), kHelpAttribute);
}

// The frame with its title and the help line's encoding.
void DrawFramed() {
  DrawFrame();
  if (file_open) DrawEncoding();
}

void LayOut() {
  if (plain) {
    if (file_open) SetLayoutOfLines();
    tomeloom::MoveViewerWindow(1, static_cast<int16_t>(tomeloom::ScreenColumns()), 1,
                               static_cast<int16_t>(tomeloom::ScreenRows() - 1));
    return;
  }
  DrawFramed();
  tomeloom::MoveViewerWindow(2, static_cast<int16_t>(tomeloom::ScreenColumns() - 1), 2,
                             static_cast<int16_t>(tomeloom::ScreenRows() - 2));
}

void ToggleLayout() {
  plain = !plain;
  LayOut();
}

void ShowHelpTitle(bool help) {
  help_shown = help;
  if (!plain) DrawFramed();
}

// Each file in turn, until one is left by Esc or q.
void ShowNamedFile() {
  // By content where the terminal is UTF-8; the host has chosen that by now.
  if (!encoding_given && !tomeloom::TerminalWritesUtf8()) encoding = tomeloom::EncodingChoice::kCp437;
  pager_start.toggle_layout = ToggleLayout;
  pager_start.show_help_title = ShowHelpTitle;
  const tomeloom::ViewerExtension* pager = tomeloom::StartPager(LayOut, DrawEncoding, pager_start);
  do {
    file_open = false;
    const int16_t columns = static_cast<int16_t>(tomeloom::ScreenColumns());
    const int16_t rows = static_cast<int16_t>(tomeloom::ScreenRows());
    if (plain) {
      tomeloom::ViewFile(1, columns, 1, static_cast<int16_t>(rows - 1), kPlainTextAttribute, shown_name, pager,
                         encoding);
    } else {
      DrawFrame();
      tomeloom::ViewFile(2, static_cast<int16_t>(columns - 1), 2, static_cast<int16_t>(rows - 2), kTextAttribute,
                         shown_name, pager, encoding);
    }
  } while (tomeloom::PagerLeftForFile());
}

// Makes the file the one shown; empty, or why it cannot be: it must open for
// reading and be a regular file, since the viewer takes its size and seeks in
// it. The open does not wait for a pipe's writer. A file the viewer cannot
// read in place (UTF-16, or a size of 0 that is not its size) is shown
// through the spool, as a pipe is.
std::string ShowFile(const char* name) {
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat st;
  std::string why;
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    why = std::strerror(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (tomeloom::WantsSpool(fd)) {
    if (tomeloom::StartSpool(fd, &shown_name, &why)) return std::string();
    why = "no room to keep it: " + why;
  }
  close(fd);
  if (why.empty()) {
    tomeloom::EndSpool();  // an earlier file's copy is not wanted any more
    shown_name = name;
  }
  return why;
}

// ShowFile for the list.
std::string OpenForList(const std::string& name) { return ShowFile(name.c_str()); }

// The pager's :n, :p, :x and :e: the file opened, or why none was.
bool ChangeFile(tomeloom::FileCommand command, const std::string& name, std::string* message) {
  std::vector<tomeloom::PassedFile> passed;
  std::string why;
  const bool moved = file_list->Take(command, name, OpenForList, &passed, &why);
  std::string text;
  for (const tomeloom::PassedFile& file : passed) {
    text += (text.empty() ? "" : "; ") + file.name + ": " + file.why;
  }
  if (!moved) {
    if (command == tomeloom::FileCommand::kExamine) why = name + ": " + why;
    text += (text.empty() ? "" : "; ") + why;
  } else {
    shown_title = file_list->Title();
    tomeloom::SetEditName(file_list->Current());
    tomeloom::SetShownName(shown_title);
  }
  *message = text;
  return moved;
}

// Standard input to show, and the terminal in its place for the keys; 0, or
// the exit code after a message. A regular file is shown as it is, unless
// it wants the spool; a folder is refused; anything else goes through the
// spool.
int TakeStandardInput() {
  struct stat st;
  if (fstat(STDIN_FILENO, &st) != 0 || isatty(STDIN_FILENO)) {
    std::fputs(kUsage, stderr);
    return kUsageError;
  }
  if (S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "tomeloom-view: cannot open standard input: %s\n", std::strerror(EISDIR));
    return kCannotOpen;
  }
  const int input = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  const int terminal = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (input < 0 || terminal < 0) {
    std::fprintf(stderr, "tomeloom-view: the keys must come from a terminal: /dev/tty: %s\n", std::strerror(errno));
    return kNoTerminal;
  }
  dup2(terminal, STDIN_FILENO);
  close(terminal);
  shown_title = "standard input";
  if (S_ISREG(st.st_mode)) {
    if (!tomeloom::WantsSpool(input)) {
      shown_name = "/proc/self/fd/" + std::to_string(input);
      return 0;
    }
    lseek(input, 0, SEEK_SET);  // from its start, as when it is shown in place
  }
  std::string error;
  if (!tomeloom::StartSpool(input, &shown_name, &error)) {
    std::fprintf(stderr, "tomeloom-view: no room to keep standard input: %s\n", error.c_str());
    return kCannotOpen;
  }
  return 0;
}

// A FILE is shown while standard input is no terminal: the keys come from the
// controlling terminal instead, as for a pipe. Without one, standard input
// stays, and the host tells that no terminal can be used.
void TakeKeysFromTerminal() {
  if (isatty(STDIN_FILENO)) return;
  const int terminal = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (terminal < 0) return;
  if (isatty(terminal)) dup2(terminal, STDIN_FILENO);
  close(terminal);
}

// Whether a text is written on the terminal as its bytes are: not one the
// viewer reads as code page 437 (by --encoding, or one that is no UTF-8 on a
// UTF-8 terminal), nor one with tomeloom's colour escapes (0xFF), which only
// the viewer shows as colours.
bool ShownAsItIs(std::string_view text, bool utf8) {
  if (encoding == tomeloom::EncodingChoice::kCp437 || text.find('\xFF') != std::string_view::npos) return false;
  if (!utf8 || encoding == tomeloom::EncodingChoice::kUtf8) return true;
  return tomeloom::IsUtf8Sample(reinterpret_cast<const uint8_t*>(text.data()),
                                std::min(text.size(), tomeloom::kEncodingSample));
}

// Writes the input on the terminal as it is shown, safely, when it takes
// no more than the terminal's rows but one (-F); true when it did. A pipe
// is read until it ends or what came is more than that; the text already
// kept stays for the viewer.
bool PrintedAsItFits() {
  struct winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row < 2) return false;
  const int fd = open(shown_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool utf8 = tomeloom::TerminalWritesUtf8();
  std::string text;
  std::string shown;  // text as it is written, made once for each read
  bool fits = true;
  for (;;) {
    const bool ended = !tomeloom::SpoolReading();
    char chunk[64 * 1024];
    const ssize_t got = pread(fd, chunk, sizeof chunk, static_cast<off_t>(text.size()));
    if (got > 0) {
      text.append(chunk, static_cast<size_t>(got));
      fits = text.size() <= kMostInline;
      if (fits) {
        shown = tomeloom::InlineText(text, utf8);
        fits = tomeloom::FitsInRows(shown, size.ws_col, size.ws_row - 1, utf8);
      }
      if (!fits) break;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      fits = false;
      break;
    }
    if (ended) break;  // all of it looked at
    const int input = tomeloom::SpoolInputFd();
    if (input < 0) {  // held at its reach: far more than a screen
      fits = false;
      break;
    }
    struct pollfd ready = {input, POLLIN, 0};
    if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
      fits = false;
      break;
    }
    tomeloom::SpoolArrived();
  }
  close(fd);
  if (!fits || !ShownAsItIs(text, utf8)) return false;
  for (size_t done = 0; done < shown.size();) {
    const ssize_t written = write(STDOUT_FILENO, shown.data() + done, shown.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;  // a terminal gone: nothing to tell it
    done += static_cast<size_t>(written);
  }
  return true;
}

// --encoding's value, or false for one it does not know.
bool TakeEncoding(std::string_view value) {
  if (value == "utf-8" || value == "UTF-8" || value == "utf8") {
    encoding = tomeloom::EncodingChoice::kUtf8;
  } else if (value == "cp437" || value == "CP437" || value == "437") {
    encoding = tomeloom::EncodingChoice::kCp437;
  } else {
    return false;
  }
  return true;
}

// FILE (or standard input for nullptr) copied to standard output as it is;
// the exit code.
int CopyThrough(const char* file) {
  int fd = STDIN_FILENO;
  if (file != nullptr) {
    fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "tomeloom-view: cannot open '%s': %s\n", tomeloom::EscapedName(file).c_str(),
                   std::strerror(errno));
      return kCannotOpen;
    }
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (file == nullptr) {
      std::fprintf(stderr, "tomeloom-view: cannot open standard input: %s\n", std::strerror(EISDIR));
    } else {
      std::fprintf(stderr, "tomeloom-view: cannot open '%s': %s\n", tomeloom::EscapedName(file).c_str(),
                   std::strerror(EISDIR));
    }
    return kCannotOpen;
  }
  static char buffer[128 * 1024];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::fprintf(stderr, "tomeloom-view: cannot read %s: %s\n",
                   file == nullptr ? "standard input" : ("'" + tomeloom::EscapedName(file) + "'").c_str(),
                   std::strerror(errno));
      return kCannotOpen;
    }
    if (got == 0) return 0;
    for (ssize_t done = 0; done < got;) {
      const ssize_t written = write(STDOUT_FILENO, buffer + done, static_cast<size_t>(got - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        std::fprintf(stderr, "tomeloom-view: cannot write standard output: %s\n", std::strerror(errno));
        return kCannotOpen;
      }
      done += written;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  tomeloom::ViewOptions options;
  std::string error;
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (!tomeloom::ViewOptionsFrom(std::getenv("TOMELOOM_VIEW"), std::getenv("LESS"), arguments, &options, &error)) {
    std::fprintf(stderr, "tomeloom-view: %s\n%s", error.c_str(), kUsage);
    return kUsageError;
  }
  if (options.help) return tomeloom::PrintInfo("tomeloom-view", (std::string(kHelp) + tomeloom::kPagerKeysHelp).c_str());
  if (options.version) return tomeloom::PrintVersion("tomeloom-view");
  if (options.encoding_given) {
    if (!TakeEncoding(options.encoding)) {
      std::fprintf(stderr, "tomeloom-view: --encoding takes utf-8 or cp437\n%s", kUsage);
      return kUsageError;
    }
    encoding_given = true;
  }
  if (options.files.size() > 1 && std::find(options.files.begin(), options.files.end(), "-") != options.files.end()) {
    std::fprintf(stderr, "tomeloom-view: standard input (-) is shown alone, without a FILE\n%s", kUsage);
    return kUsageError;
  }
  const char* file = options.files.empty() ? nullptr : options.files[0].c_str();
  bool file_given = false;
  const bool from_input = file == nullptr || std::string_view(file) == "-";
  if (!isatty(STDOUT_FILENO) && !(from_input && isatty(STDIN_FILENO))) {
    if (from_input) return CopyThrough(nullptr);
    int code = 0;
    for (const std::string& name : options.files) code = std::max(code, CopyThrough(name.c_str()));
    return code;
  }
  tomeloom::FileList files(options.files);
  if (from_input) {
    if (int refused = TakeStandardInput()) return refused;
  } else {
    // The first FILE that opens is shown; those before it are told here.
    std::vector<tomeloom::PassedFile> passed;
    std::string why;
    const bool opened = files.Take(tomeloom::FileCommand::kFirst, "", OpenForList, &passed, &why);
    for (const tomeloom::PassedFile& failed : passed) {
      std::fprintf(stderr, "tomeloom-view: cannot open '%s': %s\n", tomeloom::EscapedName(failed.name).c_str(),
                   failed.why.c_str());
    }
    if (!opened) return kCannotOpen;
    file_list = &files;
    tomeloom::SetFileChanger(ChangeFile);
    shown_title = files.Title();
    file_given = true;
    TakeKeysFromTerminal();
    pager_start.edit_name = files.Current();
  }
  if (options.quit_if_fits && !options.follow && files.size() <= 1 && PrintedAsItFits()) return 0;
  if (options.keep_screen) tomeloom::KeepMainScreen();
  pager_start.at_end = options.start == tomeloom::ViewStart::kEnd;
  if (options.start == tomeloom::ViewStart::kLine) pager_start.line = options.start_line;
  if (options.start == tomeloom::ViewStart::kSearch) pager_start.search = options.start_search;
  pager_start.search_case = options.search_case;
  pager_start.name = file_given ? shown_title : std::string();
  plain = options.layout == tomeloom::ViewLayout::kPlain ||
          (options.layout == tomeloom::ViewLayout::kByInput && !file_given);
  chop = options.chop;
  line_numbers = options.line_numbers;
  pager_start.follow = options.follow;
  tomeloom::NameTerminalProgram("tomeloom-view", true);
  tomeloom::FollowTerminalSize(kMinColumns, kMinRows);
  // The terminal's own selection and wheel unless asked for.
  if (options.mouse) tomeloom::ReportMouseWheel();
  int columns = 0;
  int rows = 0;
  tomeloom::FollowedTerminalSize(&columns, &rows);
  std::string final_line;
  int exit_code = tomeloom::RunProgram(tomeloom::TerminalHost(), ShowNamedFile, &final_line, columns, rows);
  if (!final_line.empty()) std::printf("%s\n", final_line.c_str());
  if (!tomeloom::SpoolProblem().empty()) {
    const std::string of = file_given ? "'" + tomeloom::EscapedName(files.Current()) + "'" : shown_title;
    std::fprintf(stderr, "tomeloom-view: only the first %lld bytes of %s could be kept: %s\n",
                 static_cast<long long>(tomeloom::SpoolSize()), of.c_str(), tomeloom::SpoolProblem().c_str());
  }
  return exit_code;
}
