#include "terminal/terminal_output.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "terminal/terminal_caps.h"
#include "terminal/terminal_colours.h"

// The output's bytes for cells of every kind of style, under real terminfo
// descriptions, read back as a terminal would take the SGR in them.

namespace tomeloom {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 2;

// What an SGR stream leaves in force, as text: the effects on, then the
// colours ("fg=196", "fg=#123456"; none for the terminal's default).
struct SgrState {
  bool on[10] = {};  // by SGR number: 1 bold, 2 dim, 3 italic, 4 underline, 5 blink, 7 reverse, 9 strike
  std::string fg, bg;
  std::string unknown;  // SGRs the test does not know, which fail it

  std::string Text() const {
    static const char* const kNames[10] = {"",      "bold", "dim", "italic", "underline",
                                           "blink", "",     "reverse", "", "strike"};
    std::string text;
    for (int i = 1; i < 10; ++i) {
      if (on[i]) text += std::string(text.empty() ? "" : " ") + kNames[i];
    }
    if (!fg.empty()) text += (text.empty() ? "fg=" : " fg=") + fg;
    if (!bg.empty()) text += (text.empty() ? "bg=" : " bg=") + bg;
    return text + unknown;
  }

  static std::string Rgb(int r, int g, int b) {
    char text[8];
    snprintf(text, sizeof text, "#%02x%02x%02x", r & 0xFF, g & 0xFF, b & 0xFF);
    return text;
  }

  // One SGR's parameters, with both forms of the extended colours: 38;5;n
  // and 38;2;r;g;b, and 38:2::r:g:b (ITU's, in the direct descriptions).
  void Apply(const std::string& parameters) {
    std::vector<std::string> groups;
    for (size_t from = 0;;) {
      const size_t semicolon = parameters.find(';', from);
      groups.push_back(parameters.substr(from, semicolon - from));
      if (semicolon == std::string::npos) break;
      from = semicolon + 1;
    }
    for (size_t i = 0; i < groups.size(); ++i) {
      const std::string& group = groups[i];
      const int p = group.empty() ? 0 : atoi(group.c_str());
      auto number = [&](size_t at) { return at < groups.size() ? atoi(groups[at].c_str()) : -1; };
      if (p == 0) {
        std::string kept = std::move(unknown);
        *this = SgrState{};
        unknown = std::move(kept);
      } else if (p < 10) {
        on[p] = true;
      } else if (p >= 30 && p <= 37) {
        fg = std::to_string(p - 30);
      } else if (p >= 40 && p <= 47) {
        bg = std::to_string(p - 40);
      } else if (p >= 90 && p <= 97) {
        fg = std::to_string(p - 90 + 8);
      } else if (p >= 100 && p <= 107) {
        bg = std::to_string(p - 100 + 8);
      } else if (p == 38 || p == 48) {
        std::string& into = p == 38 ? fg : bg;
        int r = 0, g = 0, b = 0;
        if (sscanf(group.c_str(), "%*d:2::%d:%d:%d", &r, &g, &b) == 3) {
          into = Rgb(r, g, b);
        } else if (number(i + 1) == 5) {
          into = std::to_string(number(i + 2));
          i += 2;
        } else if (number(i + 1) == 2) {
          into = Rgb(number(i + 2), number(i + 3), number(i + 4));
          i += 4;
        } else {
          unknown += " ?" + parameters;
        }
      } else {
        unknown += " ?" + parameters;
      }
    }
  }
};

// The SGR state at each character written, in order, from the state left
// before; false where the bytes hold anything but well-formed escapes, SI
// and printable ASCII.
bool ReadStates(const std::string& bytes, SgrState& state, std::vector<std::pair<char, std::string>>* written,
                std::string* bad) {
  static const std::regex kSgr("^\x1b\\[([0-9;:]*)m");
  static const std::regex kOtherCsi("^\x1b\\[[0-9;?]*[ -/]*[@-~]");
  static const std::regex kShortEscape("^\x1b([()][0-9A-Za-z]|[78=>M])");
  for (size_t at = 0; at < bytes.size();) {
    const std::string rest = bytes.substr(at, 64);
    std::smatch match;
    if (bytes[at] == '\x1b') {
      if (std::regex_search(rest, match, kSgr)) {
        state.Apply(match[1].str());
      } else if (!std::regex_search(rest, match, kOtherCsi) && !std::regex_search(rest, match, kShortEscape)) {
        *bad = rest;
        return false;
      }
      at += static_cast<size_t>(match.length(0));
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(bytes[at]);
    if (c >= 0x20 && c < 0x7F) {
      written->push_back({bytes[at], state.Text()});
    } else if (c != 0x0F && c != '\a' && c != '\r' && c != '\n' && c != '\b') {
      *bad = rest;
      return false;
    }
    ++at;
  }
  return true;
}

enum Terminal { kXterm256, kXtermDirect, kTmux256, kTrueColour, kLinux, kVt100, kTerminalCount };

struct TerminalSetting {
  const char* term;
  const char* colorterm;  // nullptr: unset
};
const TerminalSetting kTerminals[kTerminalCount] = {
    {"xterm-256color", nullptr}, {"xterm-direct", nullptr}, {"tmux-256color", nullptr},
    {"xterm-256color", "truecolor"}, {"linux", nullptr}, {"vt100", nullptr},
};

CellStyle Styled(CellAttribute attribute, uint8_t effects, uint32_t fg = 0, uint32_t bg = 0) {
  return CellStyle{attribute, effects, fg, bg};
}

struct StyleCase {
  const char* name;
  CellStyle style;
  // As each terminal of kTerminals shows it.
  const char* shown[kTerminalCount];
};

// The PC's light grey on black, as every colour terminal shows it.
#define GREY "fg=7 bg=0"

const StyleCase kCases[] = {
    {"yellow on blue, the attribute alone", Styled(0x1E, 0),
     {"fg=11 bg=4", "fg=11 bg=4", "fg=11 bg=4", "fg=11 bg=4", "bold fg=3 bg=4", "bold reverse"}},
    {"bold", Styled(0x07, kEffectBold), {"bold " GREY, "bold " GREY, "bold " GREY, "bold " GREY, "bold " GREY, "bold"}},
    // The Linux console's colours cancel dim and underline (ncv); vt100 has no dim.
    {"dim", Styled(0x07, kEffectDim), {"dim " GREY, "dim " GREY, "dim " GREY, "dim " GREY, GREY, ""}},
    {"italic", Styled(0x07, kEffectItalic), {"italic " GREY, "italic " GREY, "italic " GREY, "italic " GREY, GREY, ""}},
    {"underline", Styled(0x07, kEffectUnderline),
     {"underline " GREY, "underline " GREY, "underline " GREY, "underline " GREY, GREY, "underline"}},
    {"reverse", Styled(0x07, kEffectReverse),
     {"reverse " GREY, "reverse " GREY, "reverse " GREY, "reverse " GREY, "reverse " GREY, "reverse"}},
    {"strike, where the description has smxx", Styled(0x07, kEffectStrike),
     {"strike " GREY, "strike " GREY, "strike " GREY, "strike " GREY, GREY, ""}},
    {"a control", Styled(0x07, kEffectControl),
     {"reverse " GREY, "reverse " GREY, "reverse " GREY, "reverse " GREY, "reverse " GREY, "reverse"}},
    {"all the effects at once", Styled(0x07, 0x3F),
     {"bold dim italic underline reverse strike " GREY, "bold dim italic underline reverse strike " GREY,
      "bold dim italic underline reverse strike " GREY, "bold dim italic underline reverse strike " GREY,
      "bold reverse " GREY, "bold underline reverse"}},
    {"colour 196: 256, its RGB, or bright red", Styled(0x07, 0, kColourIndexed | 196),
     {"fg=196 bg=0", "fg=#ff0000 bg=0", "fg=196 bg=0", "fg=196 bg=0", "bold fg=1 bg=0", "bold"}},
    {"colour 12 of the 16, and background 4", Styled(0x07, 0, kColourIndexed | 12, kColourIndexed | 4),
     {"fg=12 bg=4", "fg=12 bg=4", "fg=12 bg=4", "fg=12 bg=4", "bold fg=4 bg=4", "bold reverse"}},
    {"a bright background of the 16", Styled(0x07, 0, 0, kColourIndexed | 9),
     {"fg=7 bg=9", "fg=7 bg=9", "fg=7 bg=9", "fg=7 bg=9", "fg=7 bg=1", "reverse"}},
    {"24-bit colour: direct, or the nearest of 256 or 16", Styled(0x07, 0, kColourRgb | 0x123456),
     {"fg=23 bg=0", "fg=#123456 bg=0", "fg=23 bg=0", "fg=#123456 bg=0", "fg=0 bg=0", ""}},
    // Direct descriptions take 0-7 as the palette's first colours.
    {"a 24-bit background next to black", Styled(0x07, 0, 0, kColourRgb | 0x000005),
     {"fg=7 bg=16", "fg=7 bg=#000005", "fg=7 bg=16", "fg=7 bg=#000005", GREY, ""}},
    {"a 24-bit grey", Styled(0x07, 0, kColourRgb | 0x808080),
     {"fg=244 bg=0", "fg=#808080 bg=0", "fg=244 bg=0", "fg=#808080 bg=0", "bold fg=0 bg=0", "bold"}},
    {"bold, underline, 256 colours on the attribute's background", Styled(0x1E, kEffectBold | kEffectUnderline,
                                                                          kColourIndexed | 202),
     {"bold underline fg=202 bg=4", "bold underline fg=#ff5f00 bg=4", "bold underline fg=202 bg=4",
      "bold underline fg=202 bg=4", "bold fg=1 bg=4", "bold underline reverse"}},
    {"a colour of no kind keeps the attribute's", Styled(0x1E, 0, 0x05000001, 0x7F000000),
     {"fg=11 bg=4", "fg=11 bg=4", "fg=11 bg=4", "fg=11 bg=4", "bold fg=3 bg=4", "bold reverse"}},
};
constexpr int kCaseCount = static_cast<int>(std::size(kCases));
static_assert(2 * kCaseCount <= kColumns);

// Row 0: each case's letter, A on, then a plain light grey '.'; row 1 blank.
std::vector<Cell> CaseRow() {
  std::vector<Cell> cells(kColumns * kRows, Cell::Cp437(' ', 0x07));
  for (int i = 0; i < kCaseCount; ++i) {
    cells[2 * i] = Cell::Cp437(static_cast<uint8_t>('A' + i), 0x07);
    cells[2 * i].set_style(kCases[i].style);
    cells[2 * i + 1] = Cell::Cp437('.', 0x07);
  }
  return cells;
}

void Draw(const std::vector<Cell>& cells) {
  std::vector<TerminalCell> grid(cells.size());
  for (int row = 0; row < kRows; ++row) ToTerminalRow(&cells[row * kColumns], kColumns, &grid[row * kColumns]);
  DrawCells(grid.data(), 0, 0, false);
  AddBell();
  FlushFrame();
}

// What body writes on its standard output, run in a child (a description
// once loaded stays for the process; so does the output's state), outside
// any multiplexer; "the child failed" when it does not end with 0.
std::string ChildOutput(const std::function<void()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    unsetenv("TMUX");
    unsetenv("STY");
    body();
    _exit(0);
  }
  close(fds[1]);
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed";
  return bytes;
}

// In a child: the frames the output writes for the case row, the same again, then with one
// case's effects changed; each ends in a bell.
std::string Frames(const TerminalSetting& setting) {
  return ChildOutput([&] {
    if (setting.colorterm != nullptr) {
      setenv("COLORTERM", setting.colorterm, 1);
    } else {
      unsetenv("COLORTERM");
    }
    TerminalCaps caps;
    std::string used, failure;
    if (!LoadTerminalCaps(setting.term, "test", &caps, &used, &failure) || used != setting.term) _exit(2);
    StartOutput(caps, true);
    SetOutputSize(kColumns, kRows);
    std::vector<Cell> cells = CaseRow();
    Draw(cells);
    Draw(cells);
    CellStyle style = cells[2].style();
    style.effects = kEffectUnderline;
    cells[2].set_style(style);
    Draw(cells);
  });
}

std::vector<std::string> SplitAtBells(const std::string& bytes) {
  std::vector<std::string> frames;
  size_t from = 0;
  for (size_t bell; (bell = bytes.find('\a', from)) != std::string::npos; from = bell + 1) {
    frames.push_back(bytes.substr(from, bell - from));
  }
  return frames;
}

// Line steps through a region, as a pager makes them: each frame from the
// console's own cells (or from terminal cells made of them, with_grid), the
// region's rows moved by one, the new row written. In a child: the frames'
// bytes, and "!" where the last frame kept for a repaint differs from the
// console's cells.
std::string LineSteps(bool with_grid) {
  return ChildOutput([&] {
    TerminalCaps caps;
    std::string used, failure;
    if (!LoadTerminalCaps("xterm-256color", "test", &caps, &used, &failure)) _exit(2);
    StartOutput(caps, true);
    constexpr int kWidth = 12;
    constexpr int kHeight = 8;
    SetOutputSize(kWidth, kHeight);
    std::vector<Cell> cells(kWidth * kHeight);
    auto write_row = [&](int row, int n) {
      const std::string text = "line " + std::to_string(n);
      for (int c = 0; c < kWidth; ++c) {
        const uint8_t byte = c < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[c]) : ' ';
        cells[row * kWidth + c] = Cell::Cp437(byte, static_cast<CellAttribute>(0x17 + (n % 3)));
      }
    };
    for (int row = 0; row < kHeight; ++row) write_row(row, row);
    std::vector<TerminalCell> grid(cells.size());
    auto draw = [&](int shift) {
      for (int row = 0; row < kHeight; ++row) ToTerminalRow(&cells[row * kWidth], kWidth, &grid[row * kWidth]);
      if (shift != 0 && with_grid) ScrollRows(1, kHeight - 2, shift, grid.data());
      if (shift != 0 && !with_grid) ScrollConsoleRows(1, kHeight - 2, shift, cells.data());
      if (with_grid) {
        DrawCells(grid.data(), 0, 0, false);
      } else {
        DrawConsoleCells(cells.data(), 0, 0, false);
      }
      AddBell();
      FlushFrame();
    };
    draw(0);
    int top = 1;
    // Down four times, Up once, Down again: the model's rows turn by four.
    for (const int shift : {-1, -1, -1, -1, 1, -1}) {
      top -= shift;
      const int first = 1;
      const int last = kHeight - 2;
      if (shift < 0) {
        std::copy(cells.begin() + (first + 1) * kWidth, cells.begin() + (last + 1) * kWidth,
                  cells.begin() + first * kWidth);
        write_row(last, top + last - first);
      } else {
        std::copy_backward(cells.begin() + first * kWidth, cells.begin() + last * kWidth,
                           cells.begin() + (last + 1) * kWidth);
        write_row(first, top);
      }
      draw(shift);
    }
    ForgetTerminal();
    SetOutputSize(kWidth, kHeight);
    for (int row = 0; row < kHeight; ++row) ToTerminalRow(&cells[row * kWidth], kWidth, &grid[row * kWidth]);
    if (memcmp(ShownCells(), grid.data(), grid.size() * sizeof(TerminalCell)) != 0) {
      if (write(STDOUT_FILENO, "!", 1) != 1) _exit(3);
    }
  });
}

TEST(TerminalOutput, LineStepsFromTheConsolesCellsWriteWhatTerminalCellsWriteAndKeepTheFrame) {
  const std::string from_grid = LineSteps(true);
  const std::string from_console = LineSteps(false);
  EXPECT_EQ(from_console, from_grid);
  const std::vector<std::string> frames = SplitAtBells(from_console);
  ASSERT_EQ(frames.size(), 7u) << ::testing::PrintToString(from_console);
  // Each step scrolls and writes only the new row.
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_NE(frames[i].find(i == 5 ? "\x1bM" : "\n"), std::string::npos) << i << ::testing::PrintToString(frames[i]);
    EXPECT_LT(frames[i].size(), 40u) << i << ::testing::PrintToString(frames[i]);
  }
  EXPECT_EQ(from_console.substr(from_console.rfind('\a') + 1), "") << "the frame kept is the console's";
}

TEST(TerminalOutput, ShowsEachStyleAsTheTerminalCanAndLeavesNoEffectOn) {
  for (int t = 0; t < kTerminalCount; ++t) {
    const TerminalSetting& setting = kTerminals[t];
    SCOPED_TRACE(std::string(setting.term) + (setting.colorterm ? " with COLORTERM" : ""));
    const std::vector<std::string> frames = SplitAtBells(Frames(setting));
    ASSERT_EQ(frames.size(), 3u);
    std::vector<std::pair<char, std::string>> written;
    std::string bad;
    SgrState state;
    ASSERT_TRUE(ReadStates(frames[0], state, &written, &bad)) << ::testing::PrintToString(bad);
    const bool colours = t != kVt100;
    int found = 0;
    for (size_t i = 0; i < written.size(); ++i) {
      const char c = written[i].first;
      if (c < 'A' || c >= 'A' + kCaseCount) continue;
      ++found;
      const StyleCase& style_case = kCases[c - 'A'];
      EXPECT_EQ(written[i].second, style_case.shown[t]) << style_case.name;
      // The plain cell after it has nothing of it left on.
      ASSERT_LT(i + 1, written.size());
      EXPECT_EQ(written[i + 1].first, '.');
      EXPECT_EQ(written[i + 1].second, colours ? GREY : "") << "after " << style_case.name;
    }
    EXPECT_EQ(found, kCaseCount);
    EXPECT_EQ(frames[1], "") << "the same cells again";
    // Only the changed cell: B, now underlined.
    written.clear();
    ASSERT_TRUE(ReadStates(frames[2], state, &written, &bad)) << ::testing::PrintToString(bad);
    ASSERT_GE(written.size(), 1u) << ::testing::PrintToString(frames[2]);
    EXPECT_EQ(written[0].first, 'B');
    EXPECT_EQ(written[0].second, kCases[4].shown[t]);
    EXPECT_LE(written.size(), 2u) << ::testing::PrintToString(frames[2]);
  }
}

TEST(TerminalColours, NearestOfThePalette) {
  struct Case {
    uint32_t rgb;
    int of_256;
    int of_16;
  };
  const Case kNearest[] = {
      {0x000000, 16, 0},  {0xFFFFFF, 231, 15}, {0xFF0000, 196, 9}, {0x00AA00, 34, 2},   {0x808080, 244, 8},
      {0x080808, 232, 0}, {0xEEEEEE, 255, 7}, {0x5F87AF, 67, 8},  {0xAA5500, 130, 1}, {0x123456, 23, 0},
  };
  for (const Case& c : kNearest) {
    EXPECT_EQ(Nearest256(c.rgb), c.of_256) << std::hex << c.rgb;
    EXPECT_EQ(Nearest16(c.rgb), c.of_16) << std::hex << c.rgb;
  }
  // Every colour of the cube and the ramp is its own nearest.
  for (int index = 16; index < 256; ++index) EXPECT_EQ(Nearest256(PaletteRgb(index)), index) << index;
  EXPECT_EQ(PaletteRgb(196), 0xFF0000u);
  EXPECT_EQ(PaletteRgb(232), 0x080808u);
  EXPECT_EQ(PaletteRgb(4), 0x0000EEu);  // blue, in ANSI order
}

// The cursor moves and counts that the output writes itself, without tparm,
// come out as tparm and tputs write them, under every description at hand.
TEST(TerminalCaps, ParametersAreExpandedAsTparmExpandsThem) {
  const std::string report = ChildOutput([] {
    const char* const terms[] = {"xterm", "xterm-256color", "xterm-direct", "tmux-256color", "screen",
                                 "screen-256color", "linux", "vt100", "vt220", "ansi", "rxvt-unicode", "putty"};
    const int values[] = {0, 1, 2, 7, 9, 10, 23, 99, 100, 254, 255, 999};
    std::string found;
    int loaded = 0;
    for (const char* term : terms) {
      TerminalCaps caps;
      std::string used, failure;
      if (!LoadTerminalCaps(term, "test", &caps, &used, &failure) || used != term) continue;
      ++loaded;
      for (int which = 0; which < static_cast<int>(TerminalParam::kCount); ++which) {
        for (int p1 : values) {
          for (int p2 : values) {
            const TerminalParam param = static_cast<TerminalParam>(which);
            std::string fast, slow;
            AppendTerminalParam(&fast, param, p1, p2);
            AppendTerminalParamByTparm(&slow, param, p1, p2);
            if (fast != slow && found.size() < 2000) {
              found += std::string(term) + " param " + std::to_string(which) + " (" + std::to_string(p1) + ", " +
                       std::to_string(p2) + "): " + fast + " / " + slow + "\n";
            }
          }
        }
      }
    }
    if (loaded < 5) found += "only " + std::to_string(loaded) + " descriptions\n";
    if (write(STDOUT_FILENO, found.data(), found.size()) != static_cast<ssize_t>(found.size())) _exit(3);
  });
  EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace tomeloom
