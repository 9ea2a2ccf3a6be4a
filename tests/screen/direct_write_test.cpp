#include "screen/direct_write.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/script_host.h"
#include "screen/strings.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

ShortString Bytes(std::initializer_list<uint8_t> bytes) {
  ShortString s;
  for (uint8_t b : bytes) s.Append(b);
  return s;
}

// Writes on a screen of '.' cells in 0x07 and returns the affected row's
// characters and attributes.
struct Written {
  std::string text;
  std::vector<uint8_t> attributes;
};

Written WriteOnDots(int column, int row, const ShortString& text, uint8_t attribute) {
  StartScripted({});
  for (Cell& cell : VideoCells) cell = PcCell(0x072E);
  WriteAt(static_cast<uint16_t>(column), static_cast<uint16_t>(row), text, attribute);
  return {RowText(row < 1 || row > 25 ? 1 : row), RowAttributes(row < 1 || row > 25 ? 1 : row)};
}

bool ScreenUntouched() {
  for (const Cell& cell : VideoCells) {
    if (PcWord(cell) != 0x072E) return false;
  }
  return true;
}

TEST(WriteAt, ClipsAtTheWindow) {
  struct Case {
    const char* name;
    int column, row;
  };
  const Case nothing_written[] = {{"column 0", 0, 5}, {"row 0", 5, 0}, {"column 81", 81, 5},
                                  {"row 26", 5, 26}, {"column 256 wraps to 0", 256, 5}};
  for (const Case& c : nothing_written) {
    SCOPED_TRACE(c.name);
    WriteOnDots(c.column, c.row, ShortString("abc"), 0x1E);
    EXPECT_TRUE(ScreenUntouched());
  }
  WriteOnDots(3, 3, ShortString(""), 0x1E);
  EXPECT_TRUE(ScreenUntouched());

  Written w = WriteOnDots(1, 4, ShortString(std::string(100, 'x')), 0x1E);
  EXPECT_EQ(w.text, std::string(80, 'x'));
  EXPECT_EQ(RowText(5), std::string(80, '.'));  // nothing wraps

  // Only the low byte of a position counts: 257 is column 1.
  w = WriteOnDots(257, 2, ShortString("q"), 0x1E);
  EXPECT_EQ(w.text.substr(0, 2), "q.");
}

// A byte holds the positions of a PC's screen; a wider or taller one is
// reached by the whole 16 bits.
TEST(WriteAt, TakesPositionsWholeOnAScreenPastAByte) {
  struct Case {
    const char* name;
    int columns, rows;
    uint16_t column, row;
    int at_column, at_row;  // where the cell lands; 0: nowhere
  };
  const Case cases[] = {
      {"255 columns: 257 is column 1", 255, 25, 257, 2, 1, 2},
      {"256 columns: 257 is past the edge", 256, 25, 257, 2, 0, 0},
      {"300 columns: 257 is itself", 300, 25, 257, 2, 257, 2},
      {"255 rows: 258 is row 2", 80, 255, 3, 258, 3, 2},
      {"300 rows: 290 is itself", 80, 300, 3, 290, 3, 290},
      {"1000 x 1000: the last cell", 1000, 1000, 1000, 1000, 1000, 1000},
      {"1000 columns: 1001 is past the edge", 1000, 25, 1001, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartScripted({});
    StartConsole(ScriptHost(), 3, c.columns, c.rows);
    WriteAt(c.column, c.row, ShortString("q"), 0x1E);
    int written = 0;
    for (int i = 0; i < c.columns * c.rows; ++i) written += VideoCells[i].byte() == 'q';
    EXPECT_EQ(written, c.at_column > 0 ? 1 : 0);
    if (c.at_column > 0) {
      EXPECT_EQ(PcWord(VideoCells[ScreenCellIndex(c.at_column, c.at_row)]), 0x1E71u);
    }
  }
  // A row of any length, cut at the edge; a fill's 0xFF is a character.
  WriteAt(990, 5, std::string_view(std::string(20, 'w')), 0x1E);
  EXPECT_EQ(RowText(5, 989, 1000), " " + std::string(11, 'w'));
  FillAt(995, 6, 0xFF, 20, 0x70);
  for (int column = 995; column <= 1000; ++column) EXPECT_EQ(PcWord(VideoCells[ScreenCellIndex(column, 6)]), 0x70FFu);
  EXPECT_EQ(RowText(7, 995, 1000), std::string(6, ' '));
}

TEST(WriteAt, ObeysColourEscapes) {
  // 0x61 0x62 ESC 0x1E 0x63: three cells, the last in 0x1E.
  Written w = WriteOnDots(1, 1, Bytes({0x61, 0x62, 0xFF, 0x1E, 0x63}), 0x70);
  EXPECT_EQ(w.text.substr(0, 4), "abc.");
  EXPECT_EQ(w.attributes[0], 0x70);
  EXPECT_EQ(w.attributes[1], 0x70);
  EXPECT_EQ(w.attributes[2], 0x1E);
  EXPECT_EQ(w.attributes[3], 0x07);

  // Escapes do not chain: the byte after an attribute is always a character.
  w = WriteOnDots(1, 1, Bytes({0xFF, 0x1E, 0xFF, 0x4F, 0x78}), 0x70);
  EXPECT_EQ(CellCharacter(1, 1), 0xFF);
  EXPECT_EQ(CellCharacter(2, 1), 0x4F);
  EXPECT_EQ(CellCharacter(3, 1), 0x78);
  EXPECT_EQ(w.attributes[0], 0x1E);
  EXPECT_EQ(w.attributes[2], 0x1E);
  EXPECT_EQ(w.attributes[3], 0x07);

  // The switched attribute does not carry over into the next call.
  WriteAt(10, 1, ShortString("z"), 0x4F);
  EXPECT_EQ(CellAttributeAt(10, 1), 0x4F);
}

TEST(WriteAt, CountsEscapeBytesAgainstTheRoom) {
  // 80 bytes with one escape (78 characters) at column 2: the count is 79, so
  // columns 2 to 78 are written and column 79 keeps what it had.
  ShortString text;
  for (int i = 0; i < 10; ++i) text.Append('a');
  text.Append(0xFF);
  text.Append(0x1F);
  for (int i = 0; i < 68; ++i) text.Append('b');
  ASSERT_EQ(text.length(), 80);
  Written w = WriteOnDots(2, 7, text, 0x1E);
  EXPECT_EQ(w.text, "." + std::string(10, 'a') + std::string(67, 'b') + "..");
  EXPECT_EQ(w.attributes[11], 0x1F);
}

TEST(WriteAt, StoresNothingOfAnEscapeCutByTheCount) {
  struct Case {
    const char* name;
    ShortString text;
    int column;
    std::string row_end;  // columns 75 to 80 afterwards
  };
  const Case cases[] = {
      {"escape is the last byte", Bytes({'a', 'b', 0xFF}), 78, "...ab."},
      {"escape's character is beyond the room", Bytes({'a', 'b', 0xFF, 0x1E, 'c'}), 78, "...ab."},
      {"escape's attribute is beyond the room", Bytes({'a', 'b', 'c', 0xFF, 0x1E}), 78, "...abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Written w = WriteOnDots(c.column, 9, c.text, 0x70);
    EXPECT_EQ(w.text.substr(74), c.row_end);
  }
}

TEST(WriteAt, StoresTheSameCellsWhenPacedToTheRetrace) {
  ShortString text = Bytes({'r', 'o', 'w', 0xFF, 0x1C, '!', ' ', 0xB2});
  WriteOnDots(5, 12, text, 0x1E);
  std::vector<uint32_t> unpaced = PcWords(VideoCells, kScreenCells);
  StartScripted({});
  for (Cell& cell : VideoCells) cell = PcCell(0x072E);
  RetraceSync = true;
  WriteAt(5, 12, text, 0x1E);
  RetraceSync = false;
  EXPECT_EQ(PcWords(VideoCells, kScreenCells), unpaced);
}

// UTF-8 text takes display columns, cut by its own room and by the window;
// a wide character that does not fit leaves a blank and no half of itself.
TEST(WriteUtf8At, LaysOutColumnsAndCutsBetweenCharacters) {
  struct Case {
    const char* name;
    int column;
    const char* text;
    int columns;
    int written;
    const char* row;  // columns 75 to 80, or 1 to 6 for a write at the left
  };
  const Case cases[] = {
      {"Cyrillic", 1, "\u0416\u0443\u043A", 10, 3, "\u0416\u0443\u043A..."},
      {"a wide character in two columns", 1, "\u5218\u6148", 10, 4, "\u5218\u6148.."},
      {"a wide one past the room leaves a blank", 1, "\u5218\u6148", 3, 3, "\u5218 ..."},
      {"a mark stays on its letter", 1, "Zoe\u0308!", 10, 4, "Zoe\u0308!.."},
      {"cut at the window's edge", 78, "a\u5218\u6148", 10, 3, "...a\u5218"},
      {"a wide one at the edge leaves a blank", 79, "ab\u5218", 10, 2, "....ab"},
      {"a wide one in the last column", 80, "\u5218", 10, 1, "..... "},
      {"a control as a stand-in, never itself", 1, "a\x07" "b", 10, 4, "a^Gb.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartScripted({});
    for (Cell& cell : VideoCells) cell = PcCell(0x072E);
    EXPECT_EQ(WriteUtf8At(static_cast<uint16_t>(c.column), 1, c.text, 0x1E, c.columns), c.written);
    EXPECT_EQ(c.column >= 75 ? RowText(1, 75, 80) : RowText(1, 1, 6), c.row);
  }
  // Escapes colour as in code page 437 and take no column.
  StartScripted({});
  EXPECT_EQ(WriteUtf8At(1, 1, "\xFF\x1C\u0416\xFF\x1Ex", 0x70, 10), 2);
  EXPECT_EQ(CellAttributeAt(1, 1), 0x1C);
  EXPECT_EQ(CellAttributeAt(2, 1), 0x1E);
}

TEST(DetectVideoMode, ChoosesTheSegmentByMode) {
  for (auto [mode, segment] : {std::pair<uint8_t, uint16_t>{3, 0xB800}, {0, 0xB800}, {7, 0xB000}}) {
    StartConsole(ScriptHost(), mode);
    DetectVideoMode();
    EXPECT_EQ(VideoSegment, segment);
  }
}

TEST(RepeatString, RepeatsAndCutsAt255) {
  struct Case {
    const char* name;
    std::string text;
    uint16_t count;
    std::string expected;
  };
  const Case cases[] = {
      {"one byte 80 times", "\xCD", 80, std::string(80, '\xCD')},
      {"count 0", "abc", 0, ""},
      {"empty text", "", 7, ""},
      {"three times three", "abc", 3, "abcabcabc"},
      {"cut to 255", std::string(100, 'q'), 3, std::string(255, 'q')},
      {"count 256 counts as 0", "x", 256, ""},
      {"count 257 counts as 1", "x", 257, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RepeatString(ShortString(c.text), c.count).str(), c.expected);
  }
  ShortString same("ab");
  same = RepeatString(same, 2);
  EXPECT_EQ(same.str(), "abab");
}

}  // namespace
}  // namespace tomeloom
