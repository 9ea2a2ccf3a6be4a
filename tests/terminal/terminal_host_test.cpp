#include "terminal/terminal_host.h"

#include <fcntl.h>
#include <locale.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/keys.h"
#include "platform/program_ended.h"
#include "support/screen.h"
#include "terminal/terminal_caps.h"
#include "terminal/terminal_output.h"

// The real terminal host in a child process on a pseudo-terminal of its own:
// the test writes the bytes that terminals send and reads back the events the
// host made of them, under one terminal description after another.

namespace tomeloom {
namespace {

struct Report {
  int32_t kind;  // a HostEvent kind, or kReady / kFailed
  int32_t key;
  int32_t exit_code;  // of a key: the character it was typed as, or 0
};
constexpr int32_t kReady = 100;   // the host has taken the terminal over
constexpr int32_t kFailed = 101;  // it could not; exit_code says how it ends
constexpr int32_t kNote = 102;    // what a child's action found: key and exit_code hold it
constexpr KeyCode kBreakMark = 0xFFFF;
constexpr KeyCode kEndMark = 0x1E01;  // Ctrl+A closes each case

void Report_(int fd, int32_t kind, int32_t key, int32_t exit_code) {
  Report report{kind, key, exit_code};
  ssize_t ignored = write(fd, &report, sizeof report);
  (void)ignored;
}

// What a child does once the host has started, before it reports events.
using ChildAction = void (*)(const ConsoleHost& host, int report_fd);

// The child's locale: LANG, and LOCPATH where not empty.
struct ChildLocale {
  const char* lang = "C.UTF-8";
  std::string locpath;
};

// Child side: presents view (a blank screen when null), runs action, then
// reports every event until the end.
[[noreturn]] void RunHost(const char* term, const ConsoleView* shown, int report_fd, ChildAction action,
                          const char* variable, const ChildLocale& locale) {
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (term != nullptr) {
    setenv("TERM", term, 1);
  } else {
    unsetenv("TERM");
  }
  unsetenv("ESCDELAY");
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  unsetenv("TMUX");
  unsetenv("STY");
  unsetenv("COLORTERM");
  setenv("LANG", locale.lang, 1);
  if (!locale.locpath.empty()) setenv("LOCPATH", locale.locpath.c_str(), 1);
  if (variable != nullptr) putenv(const_cast<char*>(variable));
  const ConsoleHost& host = TerminalHost();
  static Cell cells[kScreenCells];
  for (Cell& cell : cells) cell = PcCell(0x0720);
  ConsoleView view = shown != nullptr ? *shown : ConsoleView{cells, 0, 0, false};
  try {
    host.present(view);
  } catch (const ProgramEnded& ended) {
    Report_(report_fd, kFailed, 0, ended.exit_code);
    _exit(3);
  }
  Report_(report_fd, kReady, 0, 0);
  if (action != nullptr) action(host, report_fd);
  for (;;) {
    HostEvent event = host.wait_event();
    const bool key = event.kind == HostEvent::kKey;
    Report_(report_fd, event.kind, event.key, key ? static_cast<int32_t>(event.character) : event.exit_code);
    if (event.kind == HostEvent::kEnd) break;
  }
  host.leave();
  _exit(0);
}

class HostOnPty {
 public:
  // variable: NAME=VALUE in the host's environment besides the usual.
  explicit HostOnPty(const char* term, const ConsoleView* view = nullptr, ChildAction action = nullptr,
                     unsigned short columns = 80, unsigned short rows = 25, const char* variable = nullptr,
                     const ChildLocale& locale = {}) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    std::string slave_name = ptsname(master_);
    struct winsize size = {rows, columns, 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      close(fds[0]);
      setsid();
      int slave = open(slave_name.c_str(), O_RDWR);
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
      RunHost(term, view, fds[1], action, variable, locale);
    }
    close(fds[1]);
    reports_ = fds[0];
    drain_ = std::thread([this] { Drain(); });
  }

  ~HostOnPty() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    StopDrain();
    if (master_ >= 0) close(master_);
    if (reports_ >= 0) close(reports_);
  }

  pid_t pid() const { return pid_; }

  void Send(std::string_view bytes) {
    ssize_t ignored = write(master_, bytes.data(), bytes.size());
    (void)ignored;
  }

  bool Next(Report* report, int timeout_ms = 3000) {
    struct pollfd wait = {reports_, POLLIN, 0};
    if (poll(&wait, 1, timeout_ms) <= 0) return false;
    return read(reports_, report, sizeof *report) == static_cast<ssize_t>(sizeof *report);
  }

  // The keys reported up to the end mark, which the caller has sent.
  // The keys, and the characters beyond ASCII that some were typed as.
  bool KeysUpToEndMark(std::vector<KeyCode>* keys, std::u32string* characters = nullptr) {
    Report report;
    while (Next(&report)) {
      if (report.kind == HostEvent::kKey && report.key == kEndMark) return true;
      keys->push_back(report.kind == HostEvent::kBreak ? kBreakMark : static_cast<KeyCode>(report.key));
      if (characters != nullptr && report.kind == HostEvent::kKey && report.exit_code != 0) {
        *characters += static_cast<char32_t>(report.exit_code);
      }
    }
    return false;
  }

  // The child's wait status; kills it after five seconds.
  int Wait() {
    int status = 0;
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return status;
      }
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }

  struct termios Modes() const {
    struct termios modes = {};
    tcgetattr(master_, &modes);
    return modes;
  }

  // As a shell sets its own modes while the program is stopped.
  void SetModes(const struct termios& modes) { tcsetattr(master_, TCSANOW, &modes); }

  // What the host wrote from offset from on, once it holds text (five
  // seconds at most).
  std::string OutputFrom(size_t from, std::string_view text) {
    std::string tail;
    for (int i = 0; i < 500; ++i) {
      const std::string output = Output();
      tail = from < output.size() ? output.substr(from) : std::string();
      if (tail.find(text) != std::string::npos) break;
      usleep(10000);
    }
    return tail;
  }

  // Everything the host wrote; complete once the child has ended.
  std::string Output() {
    if (reaped_) StopDrain(/*to_end=*/true);
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }

  // As a terminal window closing: the child gets SIGHUP and EOF.
  void CloseTerminal() {
    StopDrain();
    close(master_);
    master_ = -1;
  }

 private:
  void Drain() {
    char buffer[4096];
    while (!stop_) {
      struct pollfd wait = {master_, POLLIN, 0};
      if (poll(&wait, 1, 20) <= 0) continue;
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      std::lock_guard<std::mutex> lock(mutex_);
      output_.append(buffer, static_cast<size_t>(n));
    }
  }

  void StopDrain(bool to_end = false) {
    if (!drain_.joinable()) return;
    if (to_end) {
      // The child is gone: the drain ends by itself when the output is read.
      for (int i = 0; i < 100 && !DrainIdle(); ++i) usleep(10000);
    }
    stop_ = true;
    drain_.join();
  }

  bool DrainIdle() {
    struct pollfd wait = {master_, POLLIN, 0};
    return poll(&wait, 1, 0) == 0;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int reports_ = -1;
  std::thread drain_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string output_;
};

struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<KeyCode> keys;  // 0 for a character that code page 437 lacks
  std::u32string characters = U"";
};

// The bytes each key sends on the terminals in use: tmux's forms first, then
// those of xterm's keypad mode, VT220, rxvt and the Linux console.
const KeyCase kKeyCases[] = {
    {"arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {kKeyUp, kKeyDown, kKeyLeft, kKeyRight}},
    {"arrows in keypad mode", "\x1bOA\x1bOB\x1bOD\x1bOC", {kKeyUp, kKeyDown, kKeyLeft, kKeyRight}},
    {"Home", "\x1b[1~\x1b[H\x1bOH\x1b[7~", {kKeyHome, kKeyHome, kKeyHome, kKeyHome}},
    {"End", "\x1b[4~\x1b[F\x1bOF\x1b[8~", {kKeyEnd, kKeyEnd, kKeyEnd, kKeyEnd}},
    {"PgUp PgDn Ins Del", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {kKeyPgUp, kKeyPgDn, kKeyIns, kKeyDel}},
    {"Ctrl+PgUp Ctrl+PgDn", "\x1b[5;5~\x1b[6;5~", {kKeyCtrlPgUp, kKeyCtrlPgDn}},
    {"Ctrl+Left Ctrl+Right", "\x1b[1;5D\x1b[1;5C", {kKeyCtrlLeft, kKeyCtrlRight}},
    {"F1-F5", "\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~", {kKeyF1, kKeyF2, kKeyF3, kKeyF4, kKeyF5}},
    {"F1-F5 of the Linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {kKeyF1, kKeyF2, kKeyF3, kKeyF4, kKeyF5}},
    {"F1-F4 of VT220 and PuTTY", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {kKeyF1, kKeyF2, kKeyF3, kKeyF4}},
    {"Alt+F1", "\x1b[1;3P", {kKeyAltF1}},
    {"Alt+X", "\x1bx\x1bX", {kKeyAltX, kKeyAltX}},
    {"Esc alone", "\x1b", {kKeyEsc}},
    {"Enter Tab Backspace", "\r\t\x7f\x08", {kKeyEnter, kKeyTab, kKeyBackspace, kKeyBackspace}},
    {"Ctrl+E Ctrl+X; Ctrl+L and Ctrl+Z are the host's own", "\x05\x0c\x18\x1a", {kKeyCtrlE, kKeyCtrlX}},
    {"printable", "aZ1 ", {0x1E61, 0x2C5A, 0x0231, 0x3920}},
    {"UTF-8 with and without a code page 437 form", "\xc3\xa9\xe2\x82\xac\xe2\x96\x93\xd0\x96q",
     {0x0082, 0, 0x00B2, 0, 0x1071}, U"é€▓Ж"},
    {"broken UTF-8 is dropped", "\xe2\x82q\xc0\xaf\xed\xa0\x80\xff", {0x1071}},
    {"Ctrl+C is Ctrl-Break", "\x03", {kBreakMark}},
    {"an unknown sequence is dropped whole", "\x1b[99~", {}},
};

class TerminalKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(TerminalKeys, ArriveAsThePcGivesThem) {
  HostOnPty host(GetParam());
  Report report;
  ASSERT_TRUE(host.Next(&report));
  ASSERT_EQ(report.kind, kReady);
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.name);
    host.Send(c.bytes);
    // A lone ESC is only known to be one after the escape delay.
    if (c.bytes.back() == '\x1b') usleep(150000);
    host.Send("\x01");
    std::vector<KeyCode> keys;
    std::u32string characters;
    ASSERT_TRUE(host.KeysUpToEndMark(&keys, &characters)) << "the end mark never came";
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(characters, c.characters);
  }
  kill(host.pid(), SIGTERM);
  ASSERT_TRUE(host.Next(&report));
  EXPECT_EQ(report.kind, HostEvent::kEnd);
  EXPECT_EQ(report.exit_code, 128 + SIGTERM);
  int status = host.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalKeys,
    ::testing::Values<const char*>("tmux-256color", "screen-256color", "xterm-256color", "screen", "xterm",
                                   "linux", "vt100", "rxvt-unicode-256color", "vte-256color", "putty",
                                   "no-such-terminal", nullptr),
    [](const ::testing::TestParamInfo<const char*>& info) {
      if (info.param == nullptr) return std::string("TermUnset");
      std::string name;
      for (const char* p = info.param; *p != '\0'; ++p) name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(TerminalHost, DrawsGlyphsAndBlinkAsTheTerminalNeedsThem) {
  static Cell cells[kScreenCells];
  for (Cell& cell : cells) cell = PcCell(0x0720);
  cells[0] = PcCell(0x8741);  // A, blinking
  cells[1] = PcCell(0x07FF);  // the no-break space
  cells[2] = PcCell(0x07B2);  // ▓
  cells[3] = PcCell(0x0700);  // a zero byte shows blank
  const ConsoleView view{cells, 0, 0, false};
  HostOnPty host("tmux-256color", &view);
  Report report;
  ASSERT_TRUE(host.Next(&report));
  ASSERT_EQ(report.kind, kReady);
  std::string output;
  for (int i = 0; i < 100 && output.find("\xe2\x96\x93") == std::string::npos; ++i) {
    usleep(10000);
    output = host.Output();
  }
  // Blink is SGR parameter 5, on the blinking cell's A and nowhere else.
  const std::regex blink_sgr("\x1b\\[([0-9;]*;)?5(;[0-9;]*)?m");
  const std::regex blinking_a("\x1b\\[([0-9;]*;)?5(;[0-9;]*)?m\x0f?(\x1b\\[[0-9;]*m)*A");
  EXPECT_TRUE(std::regex_search(output, blinking_a)) << ::testing::PrintToString(output);
  EXPECT_EQ(std::distance(std::sregex_iterator(output.begin(), output.end(), blink_sgr), std::sregex_iterator()), 1);
  EXPECT_NE(output.find("\xc2\xa0\xe2\x96\x93"), std::string::npos);
  EXPECT_EQ(output.find('\0'), std::string::npos);
}

// The host's output once the child has ended.
std::string OutputAtEnd(HostOnPty& host) {
  Report report;
  while (host.Next(&report) && report.kind != kNote) {
  }
  kill(host.pid(), SIGTERM);
  while (host.Next(&report) && report.kind != HostEvent::kEnd) {
  }
  host.Wait();
  return host.Output();
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

constexpr CellStyle kGrey{0x07};

// Unicode cells on the screen: a blank screen, then each row put in place.
struct UnicodeScreen {
  Cell cells[kScreenCells];
  UnicodeScreen() { std::fill(std::begin(cells), std::end(cells), PcCell(0x0720)); }
  Cell* Row(int row) { return cells + row * kScreenColumns; }
  ConsoleView View() const { return ConsoleView{cells, 0, 0, false}; }
};

UnicodeScreen& FirstUnicodeScreen() {
  static UnicodeScreen screen;
  Cell* row = screen.Row(0);
  row[0] = Cell::Unicode(U'日', kGrey, true);  // wide, and the cursor two columns on
  row[1] = Cell::RightHalf(kGrey);
  row[2] = PcCell(0x0778);
  screen.Row(1)[kScreenColumns - 1] = Cell::Unicode(U'本', kGrey, true);  // cut by the row's end
  screen.Row(2)[10] = Cell::Unicode(U'中', kGrey, true);                  // its right half overwritten
  screen.Row(2)[11] = PcCell(0x0779);
  screen.Row(3)[20] = PcCell(0x0777);  // a right half whose wide cell was overwritten
  screen.Row(3)[21] = Cell::RightHalf(kGrey);
  screen.Row(3)[22] = PcCell(0x0776);
  screen.Row(4)[0] = Cell::Cluster("e\xcc\x81", kGrey);  // e and a combining acute
  screen.Row(4)[1] = PcCell(0x076B);
  const char32_t cyrillic[] = U"Жук";
  for (int i = 0; i < 3; ++i) screen.Row(5)[i] = Cell::Unicode(cyrillic[i], kGrey);
  CellStyle control = kGrey;
  control.effects = kEffectControl;
  screen.Row(6)[0] = Cell::Cp437('^', 0x07);
  screen.Row(6)[0].set_style(control);
  screen.Row(6)[1] = Cell::Cp437('A', 0x07);
  screen.Row(6)[1].set_style(control);
  CellStyle bold = kGrey;
  bold.effects = kEffectBold;
  bold.foreground = kColourRgb | 0x123456;
  screen.Row(7)[0] = Cell::Unicode(U'ф', bold);  // bold, and 24-bit colour as the nearest of 256
  return screen;
}

// After the first screen, each separated by a bell: the right half of 日
// overwritten by z; 日 back again; the same again, which writes nothing.
void PresentRightHalfChanges(const ConsoleHost& host, int report_fd) {
  UnicodeScreen& screen = FirstUnicodeScreen();
  Cell* row = screen.Row(0);
  host.bell();
  row[1] = PcCell(0x077A);
  host.present(screen.View());
  host.bell();
  row[0] = Cell::Unicode(U'日', kGrey, true);
  row[1] = Cell::RightHalf(kGrey);
  host.present(screen.View());
  host.bell();
  host.present(screen.View());
  host.bell();
  Report_(report_fd, kNote, 0, 0);
}

TEST(TerminalHost, WritesUnicodeCellsAndNeverHalfAGlyph) {
  const ConsoleView view = FirstUnicodeScreen().View();
  HostOnPty host("tmux-256color", &view, PresentRightHalfChanges);
  const std::string output = OutputAtEnd(host);
  std::vector<std::string> frames;
  for (size_t from = 0, bell;; from = bell + 1) {
    bell = output.find('\a', from);
    frames.push_back(output.substr(from, bell == std::string::npos ? std::string::npos : bell - from));
    if (bell == std::string::npos) break;
  }
  ASSERT_GE(frames.size(), 5u) << ::testing::PrintToString(output);
  const std::string& first = frames[0];
  EXPECT_NE(first.find("日x"), std::string::npos) << "no move after a wide glyph";
  EXPECT_EQ(first.find("本"), std::string::npos) << "half a glyph in the last column";
  EXPECT_EQ(first.find("中"), std::string::npos) << "a glyph whose right half was overwritten";
  EXPECT_NE(first.find("y"), std::string::npos);
  EXPECT_NE(first.find("w v"), std::string::npos) << "a right half alone is a blank";
  EXPECT_NE(first.find("e\xcc\x81k"), std::string::npos);
  EXPECT_NE(first.find("Жук"), std::string::npos);
  EXPECT_TRUE(std::regex_search(first, std::regex("\x1b\\[7m\\^A"))) << "a control not in reverse";
  EXPECT_TRUE(std::regex_search(first, std::regex("\x1b\\[1m(\x1b\\[[0-9;]*m)*\x1b\\[38;5;23m(\x1b\\[[0-9;]*m)*ф")))
      << "bold and the colour nearest to #123456";
  // The right half changed: its wide cell goes too, as a blank.
  EXPECT_NE(frames[1].find(" z"), std::string::npos) << ::testing::PrintToString(frames[1]);
  EXPECT_EQ(Occurrences(frames[2], "日"), 1u) << ::testing::PrintToString(frames[2]);
  EXPECT_EQ(frames[3], "") << "the model of the terminal went wrong";
}

// A locale without UTF-8: what it can show, and stand-ins or '?' for the
// rest, each in the columns of its cell. The host has no such locale on a
// system that has C.UTF-8, so the output is started so by hand.
void DrawWithoutUtf8(const ConsoleHost& host, int report_fd) {
  host.bell();
  setlocale(LC_CTYPE, "C");
  TerminalCaps caps;
  std::string used;
  std::string failure;
  LoadTerminalCaps("tmux-256color", "test", &caps, &used, &failure);
  StartOutput(caps, false);
  SetOutputSize(kScreenColumns, kScreenRows);
  Cell row[kScreenColumns];
  std::fill(std::begin(row), std::end(row), PcCell(0x0720));
  row[0] = Cell::Unicode(U'Ж', kGrey);
  row[1] = Cell::Unicode(U'日', kGrey, true);
  row[2] = Cell::RightHalf(kGrey);
  row[3] = Cell::Unicode(U'┌', kGrey);
  row[4] = Cell::Cluster("e\xcc\x81", kGrey);
  row[5] = Cell::Unicode(U'A', kGrey);
  row[6] = PcCell(0x07B2);  // ▓
  row[7] = PcCell(0x0778);
  std::vector<TerminalCell> grid(kScreenCells, TerminalBlank(0x07));
  ToTerminalRow(row, kScreenColumns, grid.data());
  DrawCells(grid.data(), 0, 0, false);
  FlushFrame();
  host.bell();
  Report_(report_fd, kNote, 0, 0);
}

TEST(TerminalHost, WithoutUtf8WritesWhatTheLocaleShows) {
  HostOnPty host("tmux-256color", nullptr, DrawWithoutUtf8);
  const std::string output = OutputAtEnd(host);
  const size_t start = output.find('\a');
  const size_t end = output.find('\a', start + 1);
  ASSERT_NE(end, std::string::npos) << ::testing::PrintToString(output);
  const std::string frame = output.substr(start + 1, end - start - 1);
  EXPECT_NE(frame.find("?? +eA#x"), std::string::npos) << ::testing::PrintToString(frame);
  for (unsigned char byte : frame) EXPECT_LT(byte, 0x80) << ::testing::PrintToString(frame);
}

// A locale whose character set is ISO 8859-1: one that the build makes (most
// systems install none such), and one named but installed nowhere. The
// glyphs and letters the set has go out as its bytes, stand-ins for the
// rest, and its bytes come back as their characters.
TEST(TerminalHost, InALatin1LocaleWritesAndReadsLatin1) {
  const ChildLocale kLocales[] = {{"de_DE.ISO-8859-1", TOMELOOM_TEST_LOCALES}, {"xx_XX.ISO-8859-1@test", ""}};
  ASSERT_EQ(access(TOMELOOM_TEST_LOCALES "/de_DE.ISO-8859-1/LC_CTYPE", R_OK), 0)
      << "the build made no test locale: localedef and the locales package are needed";
  static UnicodeScreen screen;
  Cell* row = screen.Row(0);
  row[0] = PcCell(0x07DA);  // ┌, which ISO 8859-1 lacks
  row[1] = PcCell(0x0782);  // é
  row[2] = PcCell(0x07E1);  // ß
  row[3] = Cell::Unicode(U'Ж', kGrey);
  row[4] = Cell::Unicode(U'ä', kGrey);
  row[5] = PcCell(0x07B2);                       // ▓
  row[6] = Cell::Cluster("o\xcc\x88", kGrey);  // o and a combining diaeresis: the letter alone
  const ConsoleView view = screen.View();
  for (const ChildLocale& locale : kLocales) {
    SCOPED_TRACE(locale.lang);
    HostOnPty host("tmux-256color", &view, nullptr, 80, 25, nullptr, locale);
    Report report;
    ASSERT_TRUE(host.Next(&report));
    ASSERT_EQ(report.kind, kReady);
    host.Send("\xe9\xc4\xa4\x01");
    std::vector<KeyCode> keys;
    std::u32string characters;
    ASSERT_TRUE(host.KeysUpToEndMark(&keys, &characters));
    EXPECT_EQ(keys, (std::vector<KeyCode>{0x0082, 0x008E, 0}));
    EXPECT_EQ(characters, U"éÄ¤");
    kill(host.pid(), SIGTERM);
    while (host.Next(&report) && report.kind != HostEvent::kEnd) {
    }
    host.Wait();
    const std::string output = host.Output();
    EXPECT_NE(output.find("+\xe9\xdf?\xe4#o"), std::string::npos) << ::testing::PrintToString(output);
    EXPECT_EQ(output.find("\xe2\x94"), std::string::npos) << "box drawing in UTF-8";
  }
}

TEST(TerminalHost, FatalSignalGivesTheTerminalBackAndStillKills) {
  for (int signal_number : {SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(signal_number);
    HostOnPty host("xterm-256color");
    Report report;
    ASSERT_TRUE(host.Next(&report));
    ASSERT_EQ(report.kind, kReady);
    struct termios running = host.Modes();
    EXPECT_FALSE(running.c_lflag & (ECHO | ICANON));
    kill(host.pid(), signal_number);
    int status = host.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    struct termios after = host.Modes();
    EXPECT_TRUE(after.c_lflag & ECHO);
    EXPECT_TRUE(after.c_lflag & ICANON);
    // The last words: attributes off, cursor on, keypad off, main screen back.
    std::string output = host.Output();
    size_t restore = output.rfind("\x1b(B\x1b[m\x1b[?12l\x1b[?25h\x1b[?1l\x1b>\x1b[?1049l");
    EXPECT_NE(restore, std::string::npos);
  }
}

TEST(TerminalHost, EveryEndingSignalEndsTheRunInOrder) {
  // Every signal whose default action ends the process, but the faults and
  // SIGQUIT, which keep their core dump.
  std::vector<int> ending = {SIGHUP,  SIGINT,  SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGVTALRM,
                             SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS,  SIGTRAP, SIGPOLL, SIGPWR,  SIGSTKFLT};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) ending.push_back(s);
  for (int signal_number : ending) {
    SCOPED_TRACE(strsignal(signal_number));
    HostOnPty host("xterm-256color");
    Report report;
    ASSERT_TRUE(host.Next(&report));
    ASSERT_EQ(report.kind, kReady);
    kill(host.pid(), signal_number);
    ASSERT_TRUE(host.Next(&report)) << "the signal killed the host";
    EXPECT_EQ(report.kind, HostEvent::kEnd);
    EXPECT_EQ(report.exit_code, 128 + signal_number);
    int status = host.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct termios after = host.Modes();
    EXPECT_TRUE((after.c_lflag & ECHO) && (after.c_lflag & ICANON));
  }
}

int32_t MillisecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return static_cast<int32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// A click's wait, with the tone on, then a plain wait, then the bell.
void WaitAndRing(const ConsoleHost& host, int report_fd) {
  host.tone(200);
  const int32_t with_tone = MillisecondsOf([&] { host.wait_ms(20000); });
  host.tone(0);
  const int32_t plain = MillisecondsOf([&] { host.wait_ms(200); });
  host.bell();
  Report_(report_fd, kNote, with_tone, plain);
}

TEST(TerminalHost, TonesAreSilentAndTakeNoTimeAndTheBellRings) {
  HostOnPty host("tmux-256color", nullptr, WaitAndRing);
  Report report;
  ASSERT_TRUE(host.Next(&report));
  ASSERT_EQ(report.kind, kReady);
  ASSERT_TRUE(host.Next(&report)) << "the wait for a silent tone took its time";
  ASSERT_EQ(report.kind, kNote);
  EXPECT_LT(report.key, 1000);
  EXPECT_GE(report.exit_code, 200);
  std::string output;
  for (int i = 0; i < 100 && output.find('\a') == std::string::npos; ++i) {
    usleep(10000);
    output = host.Output();
  }
  EXPECT_EQ(std::count(output.begin(), output.end(), '\a'), 1) << ::testing::PrintToString(output);
  kill(host.pid(), SIGTERM);
  ASSERT_TRUE(host.Next(&report));
  EXPECT_EQ(report.exit_code, 128 + SIGTERM);
}

// The console's size is its own: the host places whatever size it is given.
TEST(TerminalHost, ShowsAConsoleOfAnySizeThatFits) {
  struct Case {
    const char* name;
    int columns, rows;
    bool fits;
  };
  const Case kCases[] = {{"as large as the terminal", 100, 30, true},
                         {"wider than the terminal", 120, 30, false},
                         {"one row more than the terminal: its first row is left out", 100, 31, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    static Cell cells[kMaxScreenCells];
    std::fill(cells, cells + c.columns * c.rows, PcCell(0x0720));
    cells[c.columns * c.rows - 1] = PcCell(0x1E5A);  // Z in the last cell
    cells[c.columns - 1] = PcCell(0x1E59);            // Y at the end of the first row
    ConsoleView view{cells, 0, 0, false, c.columns, c.rows};
    HostOnPty host("xterm-256color", &view, nullptr, 100, 30);
    Report report;
    ASSERT_TRUE(host.Next(&report));
    ASSERT_EQ(report.kind, kReady);
    kill(host.pid(), SIGTERM);
    ASSERT_TRUE(host.Next(&report));
    host.Wait();
    const std::string output = host.Output();
    const bool message = output.find("needs a terminal of at least") != std::string::npos;
    EXPECT_EQ(message, !c.fits) << ::testing::PrintToString(output);
    EXPECT_EQ(output.find('Z') != std::string::npos, c.fits);
    EXPECT_EQ(output.find('Y') != std::string::npos, c.fits && c.rows <= 30);
  }
}

// "Row 01" to "Row 25" down the left edge, yellow on blue; the cursor hidden.
ConsoleView NumberedRows() {
  static Cell cells[kScreenCells];
  for (Cell& cell : cells) cell = PcCell(0x1E20);
  for (int row = 0; row < kScreenRows; ++row) {
    const std::string text = "Row " + std::string(row < 9 ? "0" : "") + std::to_string(row + 1);
    for (size_t i = 0; i < text.size(); ++i) {
      cells[row * kScreenColumns + i] = Cell::Cp437(static_cast<uint8_t>(text[i]), 0x1E);
    }
  }
  return ConsoleView{cells, 0, 0, false};
}

std::vector<std::string> RowsMissing(const std::string& output) {
  std::vector<std::string> missing;
  for (int row = 1; row <= kScreenRows; ++row) {
    const std::string text = "Row " + std::string(row < 10 ? "0" : "") + std::to_string(row);
    if (output.find(text) == std::string::npos) missing.push_back(text);
  }
  return missing;
}

TEST(TerminalHost, CtrlLWritesEveryCellAgainAndTheModesAndIsNoKey) {
  // (terminal, the keypad's mode and the hidden cursor as it writes them)
  const std::pair<const char*, std::string> kTerminals[] = {
      {"tmux-256color", "\x1b[?1h\x1b="}, {"xterm-256color", "\x1b[?1h\x1b="}, {"vt100", "\x1b[?1h\x1b="}};
  for (const auto& [term, keypad] : kTerminals) {
    SCOPED_TRACE(term);
    const ConsoleView view = NumberedRows();
    HostOnPty host(term, &view);
    Report report;
    ASSERT_TRUE(host.Next(&report));
    ASSERT_EQ(report.kind, kReady);
    const size_t drawn = host.OutputFrom(0, "Row 25").size();
    host.Send("\x0c\x01");
    std::vector<KeyCode> keys;
    ASSERT_TRUE(host.KeysUpToEndMark(&keys));
    EXPECT_EQ(keys, std::vector<KeyCode>{});
    const std::string again = host.OutputFrom(drawn, "Row 25");
    EXPECT_EQ(RowsMissing(again), std::vector<std::string>{}) << ::testing::PrintToString(again);
    EXPECT_NE(again.find(keypad), std::string::npos) << ::testing::PrintToString(again);
    kill(host.pid(), SIGTERM);
    ASSERT_TRUE(host.Next(&report));
    EXPECT_EQ(report.exit_code, 128 + SIGTERM);
  }
}

TEST(TerminalHost, ContinuedAfterAStopItCouldNotCatchItTakesTheTerminalAgain) {
  const ConsoleView view = NumberedRows();
  HostOnPty host("tmux-256color", &view);
  Report report;
  ASSERT_TRUE(host.Next(&report));
  ASSERT_EQ(report.kind, kReady);
  const size_t drawn = host.OutputFrom(0, "Row 25").size();
  kill(host.pid(), SIGSTOP);
  int status = 0;
  ASSERT_EQ(waitpid(host.pid(), &status, WUNTRACED), host.pid());
  ASSERT_TRUE(WIFSTOPPED(status));
  // Meanwhile a shell takes the terminal and sets its own modes.
  struct termios cooked = host.Modes();
  cooked.c_lflag |= ECHO | ICANON | ISIG;
  cooked.c_iflag |= ICRNL;
  host.SetModes(cooked);
  kill(host.pid(), SIGCONT);
  const std::string again = host.OutputFrom(drawn, "Row 25");
  EXPECT_EQ(RowsMissing(again), std::vector<std::string>{}) << ::testing::PrintToString(again);
  const struct termios modes = host.Modes();
  EXPECT_FALSE(modes.c_lflag & (ECHO | ICANON | ISIG));
  // A key comes alone, without a line end, and is not echoed.
  host.Send("a\x01");
  std::vector<KeyCode> keys;
  ASSERT_TRUE(host.KeysUpToEndMark(&keys));
  EXPECT_EQ(keys, std::vector<KeyCode>{0x1E61});
  EXPECT_EQ(host.Output().find('a', drawn), std::string::npos);
  kill(host.pid(), SIGTERM);
  ASSERT_TRUE(host.Next(&report));
  EXPECT_EQ(report.exit_code, 128 + SIGTERM);
}

TEST(TerminalHost, LeavesAScreenWithoutAnAlternateOneClear) {
  // (terminal, the last bytes it is given)
  const std::pair<const char*, std::string> kTerminals[] = {{"linux", "\x1b[H\x1b[J"},
                                                            {"vt100", "\x1b[H\x1b[J"},
                                                            {"vt220", "\x1b[H\x1b[J"},
                                                            {"ansi", "\x1b[H\x1b[J"},
                                                            {"xterm-256color", "\x1b[?1049l\x1b[23;0;0t"}};
  for (const auto& [term, last] : kTerminals) {
    SCOPED_TRACE(term);
    const ConsoleView view = NumberedRows();
    HostOnPty host(term, &view);
    Report report;
    ASSERT_TRUE(host.Next(&report));
    ASSERT_EQ(report.kind, kReady);
    kill(host.pid(), SIGTERM);
    ASSERT_TRUE(host.Next(&report));
    host.Wait();
    std::string output = host.Output();
    while (!output.empty() && output.back() == '\0') output.pop_back();  // vt100's padding
    ASSERT_GE(output.size(), last.size());
    EXPECT_EQ(output.substr(output.size() - last.size()), last) << ::testing::PrintToString(output);
    EXPECT_EQ(RowsMissing(output), std::vector<std::string>{});
  }
}

TEST(TerminalHost, ErasesInColourOnlyOutsideTmuxAndScreen) {
  // A title row and a screen of blanks on grey: bce would erase them.
  static Cell cells[kScreenCells];
  for (Cell& cell : cells) cell = PcCell(0x7020);
  for (int i = 0; i < 5; ++i) cells[i] = Cell::Cp437(static_cast<uint8_t>("Title"[i]), 0x70);
  const ConsoleView view{cells, 0, 0, false};
  const std::regex erase("\x1b\\[[0-9]*[JKX]");
  const std::pair<const char*, bool> kCases[] = {
      {nullptr, true}, {"TMUX=/tmp/tmux-1000/default,4242,0", false}, {"STY=4242.pts-3.host", false}};
  for (const auto& [variable, erases] : kCases) {
    SCOPED_TRACE(variable != nullptr ? variable : "neither");
    HostOnPty host("xterm-256color", &view, nullptr, 80, 25, variable);
    Report report;
    ASSERT_TRUE(host.Next(&report));
    ASSERT_EQ(report.kind, kReady);
    kill(host.pid(), SIGTERM);
    ASSERT_TRUE(host.Next(&report));
    host.Wait();
    std::string output = host.Output();
    // The frames alone: the bytes that give the terminal back erase nothing in colour.
    output = output.substr(0, output.rfind("\x1b[?1049l"));
    EXPECT_EQ(std::regex_search(output, erase), erases) << ::testing::PrintToString(output);
    EXPECT_NE(output.find("Title"), std::string::npos);
  }
}

TEST(TerminalHost, EndsAsHungUpWhenTheTerminalCloses) {
  HostOnPty host("tmux-256color");
  Report report;
  ASSERT_TRUE(host.Next(&report));
  ASSERT_EQ(report.kind, kReady);
  host.CloseTerminal();
  ASSERT_TRUE(host.Next(&report));
  EXPECT_EQ(report.kind, HostEvent::kEnd);
  EXPECT_EQ(report.exit_code, 128 + SIGHUP);
  int status = host.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(TerminalHost, WithoutATerminalEndsWithAMessageAndTouchesNothing) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    const ConsoleHost& host = TerminalHost();
    HostEvent polled;
    if (host.poll_event(&polled)) _exit(4);  // nothing before the start
    static Cell cells[kScreenCells];
    std::fill(std::begin(cells), std::end(cells), PcCell(0));
    std::string message;
    int code = 0;
    try {
      host.present(ConsoleView{cells, 0, 0, false});
    } catch (const ProgramEnded& ended) {
      code = ended.exit_code;
      message = ended.final_line;
      if (!ended.to_standard_error) message += " (on standard output)";
    }
    host.leave();
    message = std::to_string(code) + " " + message;
    ssize_t ignored = write(fds[1], message.data(), message.size());
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  std::string message;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) message.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(message, "126 Tomeloom needs a terminal: its standard input and output must both be one.");
}

}  // namespace
}  // namespace tomeloom
