#include "viewer/viewer_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keys.h"
#include "platform/program_ended.h"
#include "platform/script_host.h"
#include "support/screen.h"
#include "viewer/viewer_buffer.h"

namespace tomeloom {
namespace {

constexpr int kLeft = 2, kRight = 79, kTop = 3, kBottom = 23, kBarRow = 24;
constexpr CellAttribute kText = 0x1E;

// "line 1" ... "line n", each with CR LF; the last one without it if asked.
std::string Lines(int n, bool last_line_end = true) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    out += "line " + std::to_string(i);
    if (i < n || last_line_end) out += "\r\n";
  }
  return out;
}

std::string Padded(std::string text, size_t width = kRight - kLeft + 1) {
  text.resize(width, ' ');
  return text;
}

// Shows bytes in the system's window, presses keys and then Esc; change, if
// given, runs just before the key of index change_at, in the file's folder.
void View(const std::string& bytes, std::vector<KeyCode> keys, std::function<void()> change = nullptr,
          size_t change_at = 0) {
  TempFolder folder;
  folder.Write("shown.txt", bytes);
  keys.push_back(kKeyEsc);
  StartScripted(keys);
  if (change) AtScriptKey(change_at, change);
  ViewFile(kLeft, kRight, kTop, kBottom, kText, ShortString("shown.txt"));
  EXPECT_EQ(ScriptKeysLeft(), 0u);
}

// The page shows "line first" ... on its rows, blank rows after line count.
void ExpectPage(int first, int count) {
  for (int i = 0; i < kBottom - kTop + 1; ++i) {
    int line = first + i;
    std::string expected = line <= count ? "line " + std::to_string(line) : "";
    EXPECT_EQ(RowText(kTop + i, kLeft, kRight), Padded(expected)) << "row " << kTop + i;
    EXPECT_TRUE(SpanHasAttribute(kTop + i, kLeft, kRight, kText)) << "row " << kTop + i;
  }
}

TEST(ViewFile, MovesByLineAndPageAndStopsAtTheEnds) {
  struct Case {
    const char* name;
    int lines;
    bool last_line_end;
    std::vector<KeyCode> keys;
    int first_shown;
    bool at_top, at_bottom;
  };
  const KeyCode down = kKeyDown, up = kKeyUp, pgdn = kKeyPgDn, pgup = kKeyPgUp;
  const Case cases[] = {
      {"a short file", 5, true, {}, 1, true, true},
      {"a short file refuses every move", 5, true, {down, pgdn, up, pgup}, 1, true, true},
      {"a short file at its end is at its start", 5, true, {kKeyCtrlPgDn}, 1, true, true},
      {"a short file from its start", 5, true, {kKeyCtrlPgDn, kKeyCtrlPgUp}, 1, true, true},
      {"exactly a page", 21, true, {down, pgdn}, 1, true, true},
      {"a page and a line: down once", 22, true, {down}, 2, false, true},
      {"a page and a line: a second down does nothing", 22, true, {down, down, pgdn}, 2, false, true},
      {"a page and a line: back up", 22, true, {down, up}, 1, true, false},
      {"page down", 100, true, {pgdn}, 22, false, false},
      {"page down near the end shows the last full page", 100, true, {pgdn, pgdn, pgdn, pgdn}, 80, false, true},
      {"and goes no further", 100, true, {pgdn, pgdn, pgdn, pgdn, pgdn, down}, 80, false, true},
      {"page up returns", 100, true, {pgdn, pgdn, pgup}, 22, false, false},
      {"page up stops at the top", 100, true, {down, down, pgup}, 1, true, false},
      {"ctrl page down", 100, true, {kKeyCtrlPgDn}, 80, false, true},
      {"ctrl page down, last line without line end", 100, false, {kKeyCtrlPgDn}, 80, false, true},
      {"ctrl page down then up a line", 100, true, {kKeyCtrlPgDn, up}, 79, false, false},
      {"ctrl page up", 100, true, {kKeyCtrlPgDn, kKeyCtrlPgUp}, 1, true, false},
      {"down down up", 100, true, {down, down, up}, 2, false, false},
      {"other keys are ignored", 100, true, {AsciiKey('x'), kKeyF1, kKeyEnter, kKeyIns}, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View(Lines(c.lines, c.last_line_end), c.keys);
    ExpectPage(c.first_shown, c.lines);
    EXPECT_EQ(ViewerBuffer.AtTop, c.at_top);
    EXPECT_EQ(ViewerBuffer.AtBottom, c.at_bottom);
    EXPECT_TRUE(ScriptTones().empty());
  }
}

// A line of 90 bytes "0123456789" repeated, then short lines.
std::string WideFile() {
  std::string wide;
  for (int i = 0; i < 9; ++i) wide += "0123456789";
  return wide + "\r\nab\tcd\r\nshort\r\n";
}

TEST(ViewFile, ShiftsSideways) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    int offset;
  };
  const Case cases[] = {
      {"start", {}, 0},
      {"right", {kKeyRight}, 1},
      {"left at 0 does nothing", {kKeyLeft}, 0},
      {"right then left", {kKeyRight, kKeyRight, kKeyLeft}, 1},
      {"ctrl right is half the width", {kKeyCtrlRight}, 39},
      {"two ctrl rights shift a whole width", {kKeyCtrlRight, kKeyCtrlRight}, 78},
      {"ctrl left from above half", {kKeyCtrlRight, kKeyRight, kKeyCtrlLeft}, 1},
      {"ctrl left at a small offset gives 0", {kKeyRight, kKeyRight, kKeyCtrlLeft}, 0},
      {"home", {kKeyCtrlRight, kKeyRight, kKeyHome}, 0},
      {"end brings the first line's end to the right edge", {kKeyEnd}, 90 - 78},
      {"end at the file's end decides by its first line", {kKeyCtrlPgDn, kKeyEnd}, 90 - 78},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View(WideFile(), c.keys);
    EXPECT_EQ(ViewerWindow.HorizontalOffset, c.offset);
    std::string wide = WideFile().substr(0, 90);
    EXPECT_EQ(RowText(kTop, kLeft, kRight), Padded(c.offset < 90 ? wide.substr(static_cast<size_t>(c.offset)) : ""));
    std::string tabbed = "ab cd";
    EXPECT_EQ(RowText(kTop + 1, kLeft, kRight), Padded(c.offset < 5 ? tabbed.substr(static_cast<size_t>(c.offset)) : ""));
  }
}

TEST(ViewFile, EndWithAShortFirstLineSetsNoOffset) {
  View("short\r\n" + std::string(200, 'w') + "\r\n", {kKeyCtrlRight, kKeyEnd});
  EXPECT_EQ(ViewerWindow.HorizontalOffset, 0);
}

// A file held whole shows each line as one row, however long; a larger one
// cuts a line into pieces of kLineBreakLength bytes, its line end going with
// the last piece, never alone and never split from its CR.
TEST(ViewFile, LongLinesAreOneRowInASmallFileAndPiecesInALargeOne) {
  const int lengths[] = {298, 299, 300, 301, 302, 598, 599, 600, 601, 602};
  for (bool large : {false, true}) {
    for (int length : lengths) {
      SCOPED_TRACE(std::string(large ? "large" : "small") + " file, line of " + std::to_string(length));
      std::string line;
      for (int i = 0; i < length; ++i) line += static_cast<char>('A' + (i / 50) % 26);
      std::string bytes = line + "\r\nafter\r\n";
      for (int i = 0; bytes.size() <= (large ? 30000u : 1000u); ++i) bytes += "filler " + std::to_string(i) + "\r\n";
      ASSERT_EQ(bytes.size() > static_cast<size_t>(BufferCapacity), large);
      std::vector<std::string> rows;
      const size_t piece = large ? kLineBreakLength : line.size();
      for (size_t at = 0; at < line.size(); at += piece) rows.push_back(line.substr(at, piece));
      rows.push_back("after");

      View(bytes, {});
      for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(RowText(kTop + static_cast<int>(i), kLeft, kRight), Padded(rows[i].substr(0, 78))) << "row " << i;
      }
      // End brings the first row's last byte, not its CR, to the right edge.
      View(bytes, {kKeyEnd});
      size_t offset = rows[0].size() - 78;
      EXPECT_EQ(ViewerWindow.HorizontalOffset, offset);
      EXPECT_EQ(RowText(kTop, kLeft, kRight), rows[0].substr(offset));
      // Down over every piece and back up one: the steps agree on the pieces.
      std::vector<KeyCode> keys(rows.size() - 1, kKeyDown);
      View(bytes, keys);
      EXPECT_EQ(RowText(kTop, kLeft, kRight), Padded("after"));
      keys.push_back(kKeyUp);
      View(bytes, keys);
      EXPECT_EQ(RowText(kTop, kLeft, kRight), Padded(rows[rows.size() - 2].substr(0, 78)));
      EXPECT_EQ(RowText(kTop + 1, kLeft, kRight), Padded("after"));
      if (HasFailure()) return;
    }
  }
}

TEST(ViewFile, PassesColourEscapesToTheScreen) {
  const std::string esc = "\xFF\x1C";
  const std::string at_edge = std::string(77, 'e') + esc + "Z";  // the pair falls on the window's edge
  const std::string bytes = "ab" + esc + "cd\r\n" + at_edge + "\r\n" + esc + "XYZ\r\n";
  const std::string attribute_glyph = "\xE2\x88\x9F";  // 0x1C shown as a character: ∟
  const CellAttribute red = 0x1C;
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    std::string row3, row4;
    std::string row5;  // its first four cells
    std::vector<uint8_t> row3_attributes, row5_attributes;  // their first four cells
  };
  const Case cases[] = {
      // The cells the pair does not use stay blank at the row's end.
      {"in place", {}, "abcd", std::string(77, 'e'), "XYZ ", {kText, kText, red, red}, {red, red, red, red}},
      // On the attribute byte: it shows as a character and the pair left of
      // the offset does not act; at the edge the pair is cut whole.
      {"offset on the attribute byte",
       {kKeyRight},
       "bcd",
       std::string(76, 'e'),
       attribute_glyph + "XYZ",
       {kText, red, red, red},
       {kText, kText, kText, kText}},
      {"offset past the pair",
       {kKeyRight, kKeyRight},
       "cd",
       std::string(75, 'e') + "Z",
       "XYZ ",
       {red, red, red, red},
       {kText, kText, kText, kText}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View(bytes, c.keys);
    EXPECT_EQ(RowText(kTop, kLeft, kRight), Padded(c.row3));
    EXPECT_EQ(RowText(kTop + 1, kLeft, kRight), Padded(c.row4));
    EXPECT_EQ(RowText(kTop + 2, kLeft, kLeft + 3), c.row5);
    EXPECT_EQ(RowAttributes(kTop, kLeft, kLeft + 3), c.row3_attributes);
    EXPECT_EQ(RowAttributes(kTop + 2, kLeft, kLeft + 3), c.row5_attributes);
    // The escape's colour lasts to the end of the row's text; the two cells
    // its pair did not use keep the blanked row's colour.
    bool escaped = c.row5_attributes[0] == red;
    EXPECT_TRUE(SpanHasAttribute(kTop + 2, kLeft, kRight - 2, escaped ? red : kText));
    EXPECT_TRUE(SpanHasAttribute(kTop + 2, kRight - 1, kRight, kText));
  }
  View(bytes, {kKeyRight, kKeyRight});
  EXPECT_EQ(CellAttributeAt(kLeft + 75, kTop + 1), red);  // the Z after the pair
}

TEST(ViewFile, DrawsThePositionBar) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<KeyCode> keys;
    int marker_column;
  };
  // 200 lines of 10 bytes: line 101 starts at half the file.
  std::string even;
  for (int i = 0; i < 200; ++i) even += "12345678\r\n";
  std::vector<KeyCode> to_half(4, kKeyPgDn);
  to_half.insert(to_half.end(), 16, kKeyDown);
  const Case cases[] = {
      {"at the start", even, {}, kLeft},
      {"at half the file", even, to_half, kLeft + 39},
      {"at the end", even, {kKeyCtrlPgDn}, kLeft + 69},  // line 180 of 200: 1790 / 2000 of 78
      {"an empty file", "", {}, kLeft},
      {"one byte", "x", {kKeyCtrlPgDn}, kLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View(c.bytes, c.keys);
    for (int column = kLeft; column <= kRight; ++column) {
      EXPECT_EQ(CellCharacter(column, kBarRow), column == c.marker_column ? 0xB0 : 0xB2) << "column " << column;
    }
    EXPECT_TRUE(SpanHasAttribute(kBarRow, kLeft, kRight, 0x70));
    EXPECT_EQ(CellAttributeAt(1, kBarRow), 0x07);  // outside the bar: untouched
    EXPECT_EQ(CellAttributeAt(80, kBarRow), 0x07);
    EXPECT_EQ(CursorColumn(), kLeft);
    EXPECT_EQ(CursorRow(), kBarRow);
  }
}

TEST(ViewFile, EmptyAndOneByteFilesShowWithoutMoving) {
  for (const char* bytes : {"", "x", "\n", "\r"}) {
    SCOPED_TRACE(std::string("file of ") + std::to_string(std::string(bytes).size()) + " bytes");
    View(bytes,
         {kKeyDown, kKeyPgDn, kKeyCtrlPgDn, kKeyUp, kKeyPgUp, kKeyEnd, kKeyCtrlPgUp, kKeyRight, kKeyCtrlLeft});
    EXPECT_TRUE(ViewerBuffer.AtTop);
    EXPECT_TRUE(ViewerBuffer.AtBottom);
    std::string first = std::string(bytes) == "x" ? "x" : std::string(bytes) == "\r" ? "\xE2\x99\xAA" : "";
    EXPECT_EQ(RowText(kTop, kLeft, kRight), first + std::string(78 - (first.empty() ? 0 : 1), ' '));
    EXPECT_EQ(RowText(kTop + 1, kLeft, kRight), Padded(""));
  }
}

// The file is measured again at every jump and every slide of the window:
// what was cut off is never shown, and what was added is reached.
TEST(ViewFile, FollowsAFileThatChangesWhileShown) {
  struct Case {
    const char* name;
    int lines_before, lines_after;
    size_t change_at;
    std::vector<KeyCode> keys;
    int first_shown;
  };
  const std::vector<KeyCode> pages_down(300, kKeyPgDn), pages_up(300, kKeyPgUp);
  std::vector<KeyCode> end_then_up = {kKeyCtrlPgDn};
  end_then_up.insert(end_then_up.end(), pages_up.begin(), pages_up.end());
  const Case cases[] = {
      {"a small file cut short, at its end", 100, 10, 0, {kKeyCtrlPgDn}, 1},
      {"a small file cut to nothing, at its end", 100, 0, 0, {kKeyCtrlPgDn}, 1},
      {"a small file cut short, at its start", 100, 10, 0, {kKeyDown, kKeyCtrlPgUp}, 1},
      {"a log that grows, at its end", 5, 500, 0, {kKeyCtrlPgDn}, 480},
      {"a small file that grows past the window", 100, 5000, 0, {kKeyCtrlPgDn}, 4980},
      {"a large file that grows, at its end again", 5000, 6000, 1, {kKeyCtrlPgDn, kKeyCtrlPgDn}, 5980},
      {"a large file cut short, paged to its end", 5000, 3000, 0, pages_down, 2980},
      {"a large file cut small, paged to its end", 5000, 2000, 0, pages_down, 1980},
      {"a large file cut short at its end, paged to its start", 5000, 3000, 1, end_then_up, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int after = c.lines_after;
    View(Lines(c.lines_before), c.keys, [after] { std::ofstream("shown.txt", std::ios::binary) << Lines(after); },
         c.change_at);
    ExpectPage(c.first_shown, c.lines_after);
    EXPECT_EQ(ViewerBuffer.FileSize, static_cast<int64_t>(Lines(c.lines_after).size()));
    EXPECT_EQ(ViewerBuffer.AtTop, c.first_shown == 1);
    EXPECT_EQ(ViewerBuffer.AtBottom, c.first_shown + 20 >= c.lines_after);
  }
}

// A page of 57 rows on a 200 x 60 screen, in a file of lines cut into
// pieces: a key steps over more than the 30000-byte window's half, so the
// window must grow with the page. Every key leaves the page the file gives.
struct TallPage {
  std::vector<std::string> rows;  // every piece of every line, in order
  int top = 0;                    // the model's first row on the page
  KeyCode last = 0;               // the key the page shows the effect of
  int checked = 0;
};
TallPage tall;
constexpr int kTallWidth = 198, kTallHeight = 57;

void CheckTallPage() {
  const int n = static_cast<int>(tall.rows.size());
  const int last_page = std::max(0, n - kTallHeight);
  switch (tall.last) {
    case kKeyDown: if (tall.top + kTallHeight < n) ++tall.top; break;
    case kKeyUp: if (tall.top > 0) --tall.top; break;
    case kKeyPgDn: if (tall.top + kTallHeight < n) tall.top = std::min(tall.top + kTallHeight, last_page); break;
    case kKeyPgUp: tall.top = std::max(0, tall.top - kTallHeight); break;
    case kKeyCtrlPgDn: tall.top = last_page; break;
    case kKeyCtrlPgUp: tall.top = 0; break;
    default: break;
  }
  for (int i = 0; i < kTallHeight; ++i) {
    const int at = tall.top + i;
    std::string expected = at < n ? tall.rows[at].substr(0, kTallWidth) : "";
    expected.resize(kTallWidth, ' ');
    ASSERT_EQ(RowText(2 + i, 2, 1 + kTallWidth), expected) << "row " << 2 + i << " after key " << tall.checked;
  }
  ++tall.checked;
}

KeyCode CheckThenTake(KeyCode key) {
  CheckTallPage();
  tall.last = key;
  return key;
}

TEST(ViewFile, ATallPageOfLongLinesGetsAWindowThatHoldsEveryKey) {
  TempFolder folder;
  std::string bytes;
  tall = TallPage{};
  for (int i = 0; i < 700; ++i) {
    std::string line = std::to_string(i) + ":";
    const int length = (i * 397) % 1500;
    while (static_cast<int>(line.size()) < length) line += static_cast<char>('a' + (line.size() / 7 + i) % 26);
    bytes += line + "\r\n";
    for (size_t at = 0; at == 0 || at < line.size(); at += kLineBreakLength) {
      tall.rows.push_back(line.substr(at, kLineBreakLength));
    }
  }
  folder.Write("shown.txt", bytes);
  std::vector<KeyCode> keys(6, kKeyPgDn);
  for (KeyCode key : {kKeyDown, kKeyDown, kKeyUp, kKeyPgUp, kKeyCtrlPgDn, kKeyUp, kKeyPgUp, kKeyPgUp, kKeyPgDn,
                      kKeyDown, kKeyCtrlPgUp, kKeyPgDn, kKeyUp}) {
    keys.push_back(key);
  }
  keys.push_back(kKeyEsc);
  StartScripted(keys);
  StartConsole(ScriptHost(), 3, 200, 60);
  const ViewerExtension checker = {CheckThenTake, nullptr};
  ViewFile(2, 199, 2, 58, kText, ShortString("shown.txt"), &checker);
  EXPECT_EQ(tall.checked, static_cast<int>(keys.size()));
  EXPECT_EQ(ViewerBuffer.Capacity, WindowCapacityFor(kTallHeight));
  EXPECT_GT(ViewerBuffer.Capacity, 2 * (2 * kTallHeight + 1) * (kLineBreakLength + 2));
}

// The largest terminal a screen is made for: the page reaches its last
// column and row, the bar spans the width, and half a window sideways is
// more than a byte holds.
TEST(ViewFile, FillsAScreenOf1000By1000) {
  TempFolder folder;
  std::string wide;
  for (int i = 0; i < 1100; ++i) wide += static_cast<char>('a' + i % 26);
  std::string bytes;
  for (int i = 1; i <= 3; ++i) bytes += std::to_string(i) + wide + "\r\n";
  for (int i = 4; i <= 1200; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  ASSERT_LE(bytes.size(), static_cast<size_t>(BufferCapacity));  // held whole: no line is cut
  folder.Write("shown.txt", bytes);
  const int width = 998;
  std::string top_after_down, bottom_after_down, bar, top_after_shift;
  StartScripted({kKeyDown, kKeyCtrlRight, kKeyEsc});
  StartConsole(ScriptHost(), 3, 1000, 1000);
  AtScriptKey(1, [&] {
    top_after_down = RowText(2, 2, 999);
    bottom_after_down = RowText(998, 2, 999);
    bar = RowText(999, 2, 999);
    EXPECT_TRUE(SpanHasAttribute(999, 2, 999, 0x70));
    EXPECT_TRUE(SpanHasAttribute(998, 2, 999, kText));
  });
  AtScriptKey(2, [&] { top_after_shift = RowText(2, 2, 999); });
  ViewFile(2, 999, 2, 998, kText, ShortString("shown.txt"));
  EXPECT_EQ(ViewerWindow.Width, width);
  EXPECT_EQ(ViewerWindow.Height, 997);
  EXPECT_EQ(ViewerWindow.HalfWidth, 499);
  EXPECT_EQ(top_after_down, ("2" + wide).substr(0, width));
  EXPECT_EQ(bottom_after_down, Padded("line 998", width));
  // The marker where the page's top, line 2, lies in the file.
  const size_t mark = static_cast<size_t>(static_cast<double>(wide.size() + 3) / bytes.size() * width);
  std::string expected_bar;
  for (int i = 0; i < width; ++i) expected_bar += static_cast<size_t>(i) == mark ? "░" : "▓";
  EXPECT_EQ(bar, expected_bar);
  EXPECT_EQ(top_after_shift, Padded(("2" + wide).substr(499), width));
  EXPECT_EQ(CellAttributeAt(1000, 500), 0x07);  // outside the window: left alone
}

// The descriptor is made write-only under the viewer: the kernel refuses the
// read (EBADF), as a failing disk refuses it with EIO.
TEST(ViewFile, AReadThatFailsEndsTheProgramWithItsNumber) {
  TempFolder folder;
  folder.Write("shown.txt", Lines(5000));  // larger than the window: the jump reads
  StartScripted({kKeyCtrlPgDn, kKeyEsc});
  AtScriptKey(0, [] {
    int fd = open("shown.txt", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    dup2(fd, ViewerBuffer.File.fd);
    close(fd);
  });
  try {
    ViewFile(kLeft, kRight, kTop, kBottom, kText, ShortString("shown.txt"));
    FAIL() << "ViewFile returned";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.exit_code, 6);
    EXPECT_EQ(ended.final_line.rfind("Runtime error 006 at 0004:", 0), 0u) << ended.final_line;
  }
}

// An offset far past every line's end leaves the rows blank; it must not wrap
// into a count that reads beyond the window.
TEST(LineCells, AnOffsetFarPastTheLineGivesBlanks) {
  TempFolder folder;
  folder.Write("shown.txt", "short line\r\n");
  StartScripted({});
  OpenViewerBuffer(ShortString("shown.txt"));
  ForwardLines(1);
  ViewerWindow.Width = 78;
  for (unsigned offset : {0u, 5u, 10u, 11u, 32767u, 32768u, 40000u, 65535u}) {
    SCOPED_TRACE(offset);
    ViewerWindow.HorizontalOffset = static_cast<uint16_t>(offset);
    Cell cells[kMaxScreenColumns];
    uint32_t offsets[kMaxScreenColumns];
    const int shown = LineCells(cells, offsets);
    std::string row;
    for (int i = 0; i < 78; ++i) row += static_cast<char>(cells[i].byte());
    std::string expected = offset < 10 ? std::string("short line").substr(offset) : "";
    EXPECT_EQ(shown, static_cast<int>(expected.size()));
    expected.resize(78, ' ');
    EXPECT_EQ(row, expected);
  }
  CloseViewerBuffer();
}

// In UTF-8 the row counts display columns from HorizontalOffset on, and
// each cell names the byte it shows: a wide character cut by the left edge
// is a blank, a TAB goes to the next multiple of 8, a control is ^X.
TEST(LineCells, Utf8ColumnsAndTheBytesBehindThem) {
  TempFolder folder;
  folder.Write("shown.txt", "\xE4\xB8\xAD" "a\tb\x01\xC3\xA9\n");  // 中 a TAB b ^A é
  StartScripted({});
  OpenViewerBuffer(ShortString("shown.txt"));
  SetBufferEncoding(TextEncoding::kUtf8);
  ForwardLines(1);
  ViewerWindow.Width = 10;
  struct Case {
    uint16_t offset;
    std::u32string cells;  // '>' for a right half
    std::vector<uint32_t> offsets;
  };
  const Case cases[] = {
      {0, U"\u4E2D>a     b^", {0, 0, 3, 4, 4, 4, 4, 4, 5, 6}},
      {1, U" a     b^A", {0, 3, 4, 4, 4, 4, 4, 5, 6, 6}},
      {3, U"     b^A\u00E9 ", {4, 4, 4, 4, 4, 5, 6, 6, 7, 9}},
      {12, U"          ", {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    ViewerWindow.HorizontalOffset = c.offset;
    Cell cells[kMaxScreenColumns];
    uint32_t offsets[kMaxScreenColumns];
    LineCells(cells, offsets);
    std::u32string shown;
    for (int i = 0; i < 10; ++i) {
      shown += cells[i].right_half() ? U'>' : cells[i].is_cp437() ? char32_t{cells[i].byte()} : cells[i].code_point();
    }
    EXPECT_EQ(shown, c.cells);
    EXPECT_EQ(std::vector<uint32_t>(offsets, offsets + 10), c.offsets);
  }
  EXPECT_EQ(LineColumns(), 12);
  EXPECT_EQ(LineColumnAt(5), 8);  // b
  CloseViewerBuffer();
}

// What a pager asks for: rows that read SGR and overstrike.
const ViewerExtension kReadsMarkup = {[](KeyCode key) { return key; }, nullptr, nullptr, nullptr, true};

// Shows bytes in UTF-8, with or without the pager's markup, then presses keys.
void ViewUtf8(const std::string& bytes, std::vector<KeyCode> keys, const ViewerExtension* extension) {
  TempFolder folder;
  folder.Write("shown.txt", bytes);
  keys.push_back(kKeyEsc);
  StartScripted(keys);
  ViewFile(kLeft, kRight, kTop, kBottom, kText, ShortString("shown.txt"), extension, EncodingChoice::kUtf8);
}

const Cell& ScreenCell(int column, int row) { return VideoCells[ScreenCellIndex(column, row)]; }

TEST(ViewFile, RowsShowColoursAndOverstrikeAsTheyMean) {
  const std::string line = "\x1b[31mred\x1b[m \x1b[1;4mbu\x1b[22m_\x1b[0m N\bN _\bu _\bA\bA \x1b]0;title\x07t\x1b[2Jx\n";
  ViewUtf8(line + "plain\n", {}, &kReadsMarkup);
  EXPECT_EQ(RowText(kTop, kLeft, kLeft + 17), "red bu_ N u A tx  ");
  EXPECT_EQ(RowText(kTop + 1, kLeft, kLeft + 5), "plain ");
  struct Expected {
    int column;
    uint8_t effects;
    uint32_t foreground;
  };
  const Expected kCells[] = {{0, 0, kColourIndexed | 1}, {3, 0, 0},  {4, kEffectBold | kEffectUnderline, 0},
                             {6, kEffectUnderline, 0},   {8, kEffectBold, 0}, {10, kEffectUnderline, 0},
                             {12, kEffectBold | kEffectUnderline, 0}, {14, 0, 0}, {15, 0, 0}};
  for (const Expected& e : kCells) {
    SCOPED_TRACE(e.column);
    const CellStyle style = ScreenCell(kLeft + e.column, kTop).style();
    EXPECT_EQ(style.effects, e.effects);
    EXPECT_EQ(style.foreground, e.foreground);
    EXPECT_EQ(style.attribute, kText);
  }
  // The record viewer, with no pager, shows every byte as it did.
  ViewUtf8(line, {}, nullptr);
  EXPECT_EQ(RowText(kTop, kLeft, kLeft + 4), "^[[31");
}

// End and the columns count what is shown, not the escapes around it.
TEST(ViewFile, EndCountsTheShownColumnsOfALineWithMarkup) {
  const std::string xs(100, 'x');
  ViewUtf8("\x1b[33m" + xs + "\x1b[m!\n", {kKeyEnd}, &kReadsMarkup);
  EXPECT_EQ(ViewerWindow.HorizontalOffset, 101 - (kRight - kLeft + 1));
  EXPECT_EQ(RowText(kTop, kRight - 1, kRight), "x!");
  EXPECT_EQ(ScreenCell(kRight - 1, kTop).style().foreground, kColourIndexed | 3);
}

TEST(ViewFile, AMissingFileEndsTheProgramWithTheRunTimeError) {
  TempFolder folder;
  StartScripted({kKeyEsc});
  try {
    ViewFile(kLeft, kRight, kTop, kBottom, kText, ShortString("absent.txt"));
    FAIL() << "ViewFile returned";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.exit_code, 2);
    EXPECT_EQ(ended.final_line.rfind("Runtime error 002 at 0004:", 0), 0u) << ended.final_line;
  }
}

}  // namespace
}  // namespace tomeloom
