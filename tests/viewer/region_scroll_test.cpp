/*
 * Checks that moving a rectangle of screen cells up or down changes the right cells, and that the
 * console is told of the move. One test compares the whole screen with a model, one reads the
 * moves told at PresentConsole, and one uses a wider screen. The tests share VideoCells and the
 * console, so each starts a console before it draws.
 */
#include "viewer/region_scroll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/console.h"
#include "platform/script_host.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

// Every cell different, in character and in attribute.
void FillScreen() {
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) {
      // The character goes in the low byte and the attribute in the high one: column 1 of row 1
      // gets '!' + 8, which is ')', and attribute 0x11, together 0x1129.
      uint16_t character = static_cast<uint16_t>('!' + (c * 7 + r) % 90);
      uint16_t attribute = static_cast<uint16_t>((r * 16 + c) & 0xFF);
      VideoCells[CellIndex(c, r)] = PcCell(static_cast<uint16_t>(attribute << 8 | character));
    }
  }
}

std::vector<uint32_t> Cells() { return PcWords(VideoCells, kScreenCells); }

TEST(ScrollRegion, MovesTheRectangleWholeAndNothingElse) {
  StartConsole(ScriptHost());  // 80 x 25, whatever size a test before it left
  struct Case {
    const char* name;
    bool up;
    int x1, y1, x2, y2, n;
    bool moves;
  };
  const Case cases[] = {
      {"the viewer's down", true, 2, 4, 79, 23, 1, true},
      {"the viewer's up", false, 2, 3, 79, 22, 1, true},
      {"up by three, whole rows", true, 1, 5, 80, 25, 3, true},
      {"down by five, one column", false, 40, 1, 40, 20, 5, true},
      {"up to the first row", true, 1, 2, 80, 2, 1, true},
      {"down to the last row", false, 10, 24, 20, 24, 1, true},
      {"up off the screen", true, 2, 3, 79, 23, 3, false},
      {"down off the screen", false, 2, 3, 79, 23, 3, false},
      {"columns the wrong way round", true, 50, 4, 49, 23, 1, false},
      {"rows the wrong way round", false, 2, 10, 79, 9, 1, false},
      {"past column 80", true, 70, 4, 81, 23, 1, false},
      {"column 0", false, 0, 3, 10, 22, 1, false},
      {"by no rows", true, 2, 4, 79, 23, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillScreen();
    std::vector<uint32_t> before = Cells();
    std::vector<uint32_t> expected = before;
    if (c.moves) {
      // Source and target rows overlap, so the model reads from before, not from the half-moved
      // expected. Rows left behind keep their cells: rows 4 to 23 up by one fill 3 to 22, and row
      // 23 stays as it was.
      int shift = c.up ? -c.n : c.n;
      for (int r = c.y1; r <= c.y2; ++r) {
        for (int col = c.x1; col <= c.x2; ++col) expected[CellIndex(col, r + shift)] = before[CellIndex(col, r)];
      }
    }
    if (c.up) {
      ScrollRegionUp(c.x1, c.y1, c.x2, c.y2, c.n);
    } else {
      ScrollRegionDown(c.x1, c.y1, c.x2, c.y2, c.n);
    }
    std::vector<uint32_t> after = Cells();
    for (int i = 0; i < kScreenCells; ++i) {
      ASSERT_EQ(after[i], expected[i]) << "column " << i % kScreenColumns + 1 << ", row " << i / kScreenColumns + 1;
    }
  }
}


TEST(ScrollRegion, TellsTheConsoleWhichRowsMoved) {
  struct Case {
    const char* name;
    void (*moves)();
    std::vector<RowScroll> told;
  };
  // Told moves count from 0 and cover the rows left and the rows reached: rows 4 to 23 up by one
  // are rows 3 to 22 from 0, reach 2 to 21, and are told as 2 to 22 by -1. Moves of the same area
  // add up until they are presented, but by no more than its height, 25 for the whole screen.
  const Case cases[] = {
      {"the viewer's down", [] { ScrollRegionUp(2, 4, 79, 23, 1); }, {{1, 2, 78, 22, -1}}},
      {"the viewer's up", [] { ScrollRegionDown(2, 3, 79, 22, 1); }, {{1, 2, 78, 22, 1}}},
      {"three downs are one move of three",
       [] {
         for (int i = 0; i < 3; ++i) ScrollRegionUp(2, 4, 79, 23, 1);
       },
       {{1, 2, 78, 22, -3}}},
      {"a move of more than the rows is one of all the rows",
       [] {
         for (int i = 0; i < 30; ++i) ScrollRegionUp(1, 2, 80, 25, 1);
       },
       {{0, 0, 79, 24, -25}}},
      {"down, then up, in order",
       [] {
         ScrollRegionUp(2, 4, 79, 23, 1);
         ScrollRegionDown(2, 3, 79, 22, 2);
       },
       {{1, 2, 78, 22, -1}, {1, 2, 78, 23, 2}}},
      {"a move off the screen is none", [] { ScrollRegionUp(2, 3, 79, 23, 3); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartConsole(kMoveKeeper);
    c.moves();
    PresentConsole();
    EXPECT_EQ(ToldMoves(), c.told);
    PresentConsole();
    EXPECT_TRUE(ToldMoves().empty()) << "each move is told once";
  }
}

TEST(ScrollRegion, RowsLieAScreenWidthApartOnAnyScreen) {
  StartConsole(ScriptHost(), 3, 132, 43);
  // Each cell holds its own index, so a moved cell tells where it came from.
  for (int i = 0; i < 132 * 43; ++i) VideoCells[i] = PcCell(static_cast<uint16_t>(i));
  ScrollRegionUp(100, 2, 132, 43, 1);
  EXPECT_EQ(PcWord(VideoCells[99]), 132u + 99);            // row 1 got row 2's cells
  EXPECT_EQ(PcWord(VideoCells[41 * 132 + 131]), 42u * 132 + 131);
  EXPECT_EQ(PcWord(VideoCells[98]), 98u);                  // left of the rectangle: untouched
  ScrollRegionDown(1, 1, 1, 42, 1);
  EXPECT_EQ(PcWord(VideoCells[42 * 132]), 41u * 132);
  // Later tests would otherwise inherit the 132 x 43 screen.
  StartConsole(ScriptHost());
}

}  // namespace
}  // namespace tomeloom
