/*
 * Lays rows of bytes out into screen cells and compares them with hand-written tables, in UTF-8
 * and in code page 437. LayOut flattens what LayOutRow gives into text, marks and offsets; Check
 * holds those against a Case, then repeats the call without offsets. A Case has no colours, so
 * separate tests read them from the cells. The later tests ask for a row's columns, stops and
 * closing colour without making cells.
 */
#include "screen/row_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/unicode.h"

namespace tomeloom {
namespace {

// Room in the scratch arrays. A width given to LayOut, Check or LayOutName has to stay within it;
// the widest here is 20.
constexpr int kRoom = 300;

// A row's cells as text and one mark per cell: w a wide cell, r its right
// half, c a stand-in (kEffectControl), . any other.
struct Laid {
  std::string text;
  std::string marks;
  // One entry per cell, right halves included: the byte where the cell's character begins. A wide
  // character at byte 1 gives 1, 1.
  std::vector<uint32_t> offsets;
  std::vector<Cell> cells;
};

// The default attribute has to match the style in Check's second call, or the cells of the two
// calls would differ.
Laid LayOut(RowCode code, std::string_view bytes, uint32_t skip, int width, CellAttribute attribute = 0x07) {
  Cell cells[kRoom];
  uint32_t offsets[kRoom];
  const int n = LayOutRow(code, bytes, skip, width, CellStyle{attribute}, cells, offsets);
  Laid laid;
  for (int i = 0; i < n; ++i) {
    const Cell& cell = cells[i];
    // A right half adds a mark but no text, so a wide character is in the text once while the
    // marks still count columns.
    if (cell.right_half()) {
      laid.marks += 'r';
    } else {
      if (cell.is_cp437()) {
        AppendUtf8(laid.text, kCp437ToUnicode[cell.byte()]);
      } else if (cell.is_cluster()) {
        laid.text += cell.cluster_text();
      } else {
        AppendUtf8(laid.text, cell.code_point());
      }
      laid.marks += (cell.style().effects & kEffectControl) ? 'c' : cell.wide() ? 'w' : '.';
    }
    laid.offsets.push_back(offsets[i]);
    laid.cells.push_back(cell);
  }
  return laid;
}

struct Case {
  const char* name;
  std::string bytes;
  uint32_t skip;
  int width;
  std::string text;
  std::string marks;
  std::vector<uint32_t> offsets;
};

void Check(RowCode code, const Case& c) {
  SCOPED_TRACE(c.name);
  const Laid laid = LayOut(code, c.bytes, c.skip, c.width);
  EXPECT_EQ(laid.text, c.text);
  EXPECT_EQ(laid.marks, c.marks);
  EXPECT_EQ(laid.offsets, c.offsets);
  // Without offsets the cells are the same.
  Cell cells[kRoom];
  const int n = LayOutRow(code, c.bytes, c.skip, c.width, CellStyle{0x07}, cells);
  // Stops here on a different count, since the loop below indexes laid.cells up to n.
  ASSERT_EQ(static_cast<size_t>(n), laid.cells.size());
  for (int i = 0; i < n; ++i) EXPECT_EQ(cells[i], laid.cells[static_cast<size_t>(i)]) << i;
}

// Three four-byte emoji and two three-byte joiners, 18 bytes, so a character after it starts at
// offset 18.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 👨‍👩‍👧
const std::string kAcute = "\xCC\x81";                                                                // U+0301

TEST(RowRuleUtf8, CharactersWidthsAndClusters) {
  // A literal is split where a hex digit follows a hex escape, since \x8C and b together would be
  // read as one longer escape. The mark after a TAB gets a blank of its own: the TAB fills columns
  // 0 to 7 and the mark stands in column 8.
  const Case cases[] = {
      {"plain", "abc", 0, 10, "abc", "...", {0, 1, 2}},
      {"two-byte letters", "\xC3\xA9t\xC3\xA9", 0, 10, "\xC3\xA9t\xC3\xA9", "...", {0, 2, 3}},
      {"wide", "a\xE7\x95\x8C" "b", 0, 10, "a\xE7\x95\x8C" "b", ".wr.", {0, 1, 1, 4}},
      {"a mark joins its letter", "e" + kAcute + "x", 0, 10, "e" + kAcute + "x", "..", {0, 3}},
      {"also one of two bytes", "\xD0\xB8\xCC\x86\xD0\xB9", 0, 10, "\xD0\xB8\xCC\x86\xD0\xB9", "..", {0, 4}},
      {"an emoji sequence is one wide cell", kFamily + "!", 0, 10, kFamily + "!", "wr.", {0, 0, 18}},
      {"a flag is one cell", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7" "a", 0, 10,
       "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7" "a", "..", {0, 8}},
      {"Hangul jamo make one syllable", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", 0, 10,
       "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", "wr", {0, 0}},
      {"a mark with nothing before it stands on a blank", kAcute + "a", 0, 10, " " + kAcute + "a", "..", {0, 2}},
      {"a mark after a TAB too", "\t" + kAcute, 0, 10, "         " + kAcute, ".........", {0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"an escape ends a cluster", "e\xFF\x1E" + kAcute, 0, 10, "e " + kAcute, "..", {0, 3}},
      {"a width cuts the row", "abcdef", 0, 3, "abc", "...", {0, 1, 2}},
      {"nothing fits in no width", "abc", 0, 0, "", "", {}},
      {"a skip past the end", "abc", 5, 10, "", "", {}},
  };
  for (const Case& c : cases) Check(RowCode::kUtf8, c);
}

TEST(RowRuleUtf8, ClusterIsCutAtItsMostBytes) {
  // a and 40 acutes: 81 bytes, more than one cell may hold.
  std::string bytes = "a";
  for (int i = 0; i < 40; ++i) bytes += kAcute;
  const Laid laid = LayOut(RowCode::kUtf8, bytes, 0, 10);
  ASSERT_EQ(laid.marks, "..");
  // The first cell takes a and 31 acutes, 1 + 62 = 63 bytes. The other 9 acutes, 18 bytes, have no
  // letter to join and stand on a blank that is not in the row.
  EXPECT_EQ(laid.cells[0].cluster_text(), bytes.substr(0, 63));
  EXPECT_EQ(laid.cells[1].cluster_text(), " " + bytes.substr(63));
  EXPECT_EQ(laid.offsets, (std::vector<uint32_t>{0, 63}));
}

TEST(RowRuleUtf8, TabStopsCountFromTheLineStart) {
  // Stops are eight columns apart and count from the row's start, not from the skip. In ab, TAB, c
  // the TAB fills columns 2 to 7, so a skip of 3 leaves five blanks from byte 2. With two TABs and
  // a skip of 9, the second covers columns 8 to 15 and shows seven cells.
  const Case cases[] = {
      {"to the next stop", "ab\tc", 0, 20, "ab      c", ".........", {0, 1, 2, 2, 2, 2, 2, 2, 3}},
      {"a TAB at a stop fills eight", "12345678\tx", 0, 20, "12345678        x", std::string(17, '.'),
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8, 8, 8, 8, 8, 9}},
      {"a skip inside a TAB shows the rest of it", "ab\tc", 3, 6, "     c", "......", {2, 2, 2, 2, 2, 3}},
      {"a skip past two TABs keeps their stops", "\t\tx", 9, 10, "       x", "........", {1, 1, 1, 1, 1, 1, 1, 2}},
      {"a wide character moves the stop's room", "\xE7\x95\x8C\tx", 0, 20, "\xE7\x95\x8C      x", "wr.......",
       {0, 0, 3, 3, 3, 3, 3, 3, 4}},
      {"a TAB cut by the right edge", "a\tb", 0, 4, "a   ", "....", {0, 1, 1, 1}},
  };
  for (const Case& c : cases) Check(RowCode::kUtf8, c);
}

TEST(RowRuleUtf8, ControlsAndStrayBytesAreStandIns) {
  const Case cases[] = {
      {"C0", "a\x01" "b", 0, 10, "a^Ab", ".cc.", {0, 1, 1, 2}},
      {"NUL", std::string("\0", 1), 0, 10, "^@", "cc", {0, 0}},
      {"ESC never reaches the terminal", "\x1B[2J", 0, 10, "^[[2J", "cc...", {0, 0, 1, 2, 3}},
      {"CR", "x\r", 0, 10, "x^M", ".cc", {0, 1, 1}},
      {"DEL", "\x7F", 0, 10, "^?", "cc", {0, 0}},
      {"C1", "\xC2\x9B" "1m", 0, 10, "<9B>1m", "cccc..", {0, 0, 0, 0, 2, 3}},
      {"a format character", "a\xE2\x80\xAE" "b", 0, 12, "a<U+202E>b", ".cccccccc.", {0, 1, 1, 1, 1, 1, 1, 1, 1, 4}},
      {"a zero-width space", "\xE2\x80\x8B", 0, 12, "<U+200B>", "cccccccc", {0, 0, 0, 0, 0, 0, 0, 0}},
      {"a tag character", "\xF3\xA0\x80\x81", 0, 12, "<U+E0001>", "ccccccccc", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"stray bytes show as their code page 437 glyph", "\xE9t\x82", 0, 10, "\xCE\x98t\xC3\xA9", "c.c", {0, 1, 2}},
      {"a character cut short", "\xE2\x82" "a", 0, 10, "\xCE\x93\xC3\xA9" "a", "cc.", {0, 1, 2}},
      {"an overlong form", "\xC0\xAF", 0, 10, "\xE2\x94\x94\xC2\xBB", "cc", {0, 1}},
      {"a surrogate", "\xED\xA0\x80", 0, 10, "\xCF\x86\xC3\xA1\xC3\x87", "ccc", {0, 1, 2}},
      {"a lone 0xFF at the end", "a\xFF", 0, 10, "a\xC2\xA0", ".c", {0, 1}},
      {"a stand-in cut by the left edge", "\x01x", 1, 10, "Ax", "c.", {0, 1}},
      {"and by the right", "x\xC2\x80", 0, 3, "x<8", ".cc", {0, 1, 1}},
  };
  for (const Case& c : cases) Check(RowCode::kUtf8, c);
}

TEST(RowRuleUtf8, WideCharactersCutByAnEdgeAreBlanks) {
  const std::string kWide = "\xE7\x95\x8C";  // 界
  // Half a wide character cannot be shown, so its column becomes a blank that keeps the
  // character's offset. Two of them in a width of 3 give one whole and a blank at offset 3, and
  // the columns still add up.
  const Case cases[] = {
      {"left half skipped", kWide + kWide, 1, 10, " " + kWide, ".wr", {0, 3, 3}},
      {"right edge", kWide + kWide, 0, 3, kWide + " ", "wr.", {0, 0, 3}},
      {"both edges", kWide + kWide + kWide, 1, 3, " " + kWide, ".wr", {0, 3, 3}},
      {"a window of one column inside it", kWide, 1, 1, " ", ".", {0}},
      {"skip to the right half, width one", kWide + "a", 1, 2, " a", "..", {0, 3}},
  };
  for (const Case& c : cases) Check(RowCode::kUtf8, c);
}

TEST(RowRuleUtf8, ColourEscapesTakeNoColumnAndChain) {
  // One escape fills bytes 1 and 2, and two more fill bytes 4 to 7, before c at 8. Of those two
  // the last counts, and its 1C also holds for the wide character after c.
  const Laid laid = LayOut(RowCode::kUtf8, "a\xFF\x1E" "b\xFF\x4F\xFF\x1C" "c\xE7\x95\x8C", 0, 10, 0x70);
  EXPECT_EQ(laid.text, "abc\xE7\x95\x8C");
  EXPECT_EQ(laid.offsets, (std::vector<uint32_t>{0, 3, 8, 9, 9}));
  const CellAttribute expected[] = {0x70, 0x1E, 0x1C, 0x1C, 0x1C};
  for (size_t i = 0; i < laid.cells.size(); ++i) EXPECT_EQ(laid.cells[i].attribute(), expected[i]) << i;

  // An escape left of the window still colours what is shown.
  const Laid skipped = LayOut(RowCode::kUtf8, "\xFF\x1E" "abc", 2, 10, 0x70);
  // The skip of 2 counts columns, and an escape takes none, so it passes a and b rather than the
  // escape's two bytes.
  EXPECT_EQ(skipped.text, "c");
  EXPECT_EQ(skipped.cells[0].attribute(), 0x1E);

  // Stand-ins keep the escape's colour and add their mark.
  const Laid control = LayOut(RowCode::kUtf8, "\xFF\x1E\x01", 0, 10, 0x70);
  EXPECT_EQ(control.cells[0].attribute(), 0x1E);
  EXPECT_EQ(control.cells[0].style().effects, kEffectControl);
}

// A file's name: no byte of it is an escape, all of it is seen.
TEST(LayOutName, EveryByteShowsAndNoneColours) {
  struct NameCase {
    const char* name;
    std::string bytes;
    int width;
    std::string text;
    std::string marks;
  };
  const NameCase cases[] = {
      {"letters of any script", "Привет 文件.txt", 20, "Привет 文件.txt", ".......wrwr...."},
      {"0xFF is a byte of its own, not an escape", "a\xFF" "Bc", 10, "a\xC2\xA0" "Bc", ".c.."},
      {"a last 0xFF", "a\xFF", 10, "a\xC2\xA0", ".c"},
      {"TAB as its stand-in", "a\tb", 10, "a^Ib", ".cc."},
      {"controls and stray bytes as in a row", "\x1B]2;x\x07\xE9", 20, "^[]2;x^G\xCE\x98", "cc....ccc"},
      {"cut at the width", "ab\xFF" "cd", 3, "ab\xC2\xA0", "..c"},
      {"a TAB cut after its ^", "ab\t", 3, "ab^", "..c"},
      {"a wide character past the width", "ab\xE7\x95\x8C", 3, "ab ", "..."},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    Cell cells[kRoom];
    const int n = LayOutName(c.bytes, c.width, CellStyle{0x1C}, cells);
    std::string text;
    std::string marks;
    for (int i = 0; i < n; ++i) {
      const Cell& cell = cells[i];
      if (cell.right_half()) {
        marks += 'r';
        continue;
      }
      // There is no branch for clusters, as none of the names above holds one; a name that did
      // would need cluster_text, as in LayOut.
      if (cell.is_cp437()) {
        AppendUtf8(text, kCp437ToUnicode[cell.byte()]);
      } else {
        AppendUtf8(text, cell.code_point());
      }
      marks += (cell.style().effects & kEffectControl) ? 'c' : cell.wide() ? 'w' : '.';
      EXPECT_EQ(cell.attribute(), 0x1C) << i;
    }
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(marks, c.marks);
  }
}

// The colour a row's blanks after its text take, by each code's escapes.
TEST(RowRule, AttributeAfterTheRow) {
  struct Case {
    RowCode code;
    std::string bytes;
    CellAttribute after;
  };
  // FF FF FF 1C differs by code. In UTF-8 it is two escapes, setting FF and then 1C. In code page
  // 437 an escape takes the byte after its attribute as its character, so the third FF is that
  // character, 1C is an ordinary one, and FF remains the answer.
  const Case cases[] = {
      {RowCode::kUtf8, "abc", 0x70},
      {RowCode::kUtf8, "a\xFF\x1E" "b", 0x1E},
      {RowCode::kUtf8, "a\xFF\x1E" "b\xFF\x4F", 0x4F},       // an escape that ends the row
      {RowCode::kUtf8, "a\xFF\x1E\xFF", 0x1E},                // a 0xFF that ends it has no attribute
      {RowCode::kUtf8, "\xFF\xFF\xFF\x1C", 0x1C},            // escapes chain
      {RowCode::kCp437, "\xFF\x1E\xFF\xFF\x1C" "a", 0x1C},  // the escape's character is no lead
      {RowCode::kCp437, "\xFF\xFF\xFF\x1C", 0xFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AttributeAfterRow(c.code, reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                static_cast<uint32_t>(c.bytes.size()), 0x70),
              c.after)
        << c.bytes;
  }
}

TEST(RowRuleCp437, IsWriteAtsRule) {
  // Skip and width count bytes here. In ab, FF 1E, c a width of 5 gives three cells, while 4 ends
  // before the escape's character and gives two. A skip of 3 lands on the attribute byte, which
  // then shows as a glyph. In FF 1E FF 4F x the second FF is the first escape's character, so 4F
  // shows as O.
  const Case cases[] = {
      {"every byte a cell, controls too", "a\x01\t\xE9", 0, 10, "a\xE2\x98\xBA\xE2\x97\x8B\xCE\x98", "....",
       {0, 1, 2, 3}},
      {"an escape colours one character", "ab\xFF\x1E" "c", 0, 10, "abc", "...", {0, 1, 4}},
      {"escapes do not chain", "\xFF\x1E\xFF\x4F" "x", 0, 10, "\xC2\xA0Ox", "...", {2, 3, 4}},
      {"the count is in bytes", "ab\xFF\x1E" "cd", 0, 5, "abc", "...", {0, 1, 4}},
      {"an escape cut by the count stores nothing", "ab\xFF\x1E" "c", 0, 4, "ab", "..", {0, 1}},
      {"a 0xFF among the last two bytes", "ab\xFF\x1E", 0, 10, "ab", "..", {0, 1}},
      {"a skip starts the rule afresh", "ab\xFF\x1E" "c", 3, 10, "\xE2\x96\xB2" "c", "..", {3, 4}},
      {"UTF-8 is bytes here", "\xC3\xA9", 0, 10, "\xE2\x94\x9C\xE2\x8C\x90", "..", {0, 1}},
  };
  for (const Case& c : cases) Check(RowCode::kCp437, c);

  const Laid laid = LayOut(RowCode::kCp437, "ab\xFF\x1E" "c", 0, 10, 0x70);
  // Check compares no colour with an expected one, so the attributes are tested here.
  EXPECT_EQ(laid.cells[0], Cell::Cp437('a', 0x70));
  EXPECT_EQ(laid.cells[2], Cell::Cp437('c', 0x1E));
}

TEST(RowRuleCp437, KeepsAStyleBeyondTheAttribute) {
  CellStyle style{0x70};
  style.effects = kEffectBold;
  Cell cells[4];
  // The 4 is a count of bytes: a, the escape's two and b, which make two cells.
  ASSERT_EQ(LayOutRow(RowCode::kCp437, "a\xFF\x1E" "b", 0, 4, style, cells), 2);
  EXPECT_EQ(cells[0].style(), style);
  style.attribute = 0x1E;
  EXPECT_EQ(cells[1].style(), style);
  EXPECT_EQ(cells[1].byte(), 'b');
}

TEST(RowRule, MeasuresColumnsAndFindsWhereTheyStart) {
  const auto bytes = [](std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); };
  const auto length = [](std::string_view s) { return static_cast<uint32_t>(s.size()); };
  struct Columns {
    std::string_view row;
    uint32_t utf8, cp437;
  };
  // In UTF-8, a and a wide character reach column 3, the TAB runs to 8 and b makes 9. In code page
  // 437 the count is the number of bytes, escapes included, hence 5 for one letter between two
  // escapes.
  const Columns columns[] = {
      {"", 0, 0},
      {"a\xE7\x95\x8C\tb", 9, 6},
      {"\x01\xC2\x80\xE9", 7, 4},
      {"\xFF\x1E" "a\xFF\x1E", 1, 5},
      {"e\xCC\x81", 1, 3},
  };
  for (const Columns& c : columns) {
    SCOPED_TRACE(std::string(c.row));
    EXPECT_EQ(RowColumns(RowCode::kUtf8, bytes(c.row), length(c.row)), c.utf8);
    EXPECT_EQ(RowColumns(RowCode::kCp437, bytes(c.row), length(c.row)), c.cp437);
  }

  struct Place {
    const char* name;
    std::string_view row;
    uint32_t column, offset;
  };
  // A column inside a wide character or a TAB gives the byte where it begins, and one past the end
  // gives the row's length. Escapes belong to the character after them: in a, two escapes, b,
  // column 1 answers 1, where the first escape begins, and not 5.
  const Place places[] = {
      {"at a character", "a\xE7\x95\x8C" "b", 1, 1},
      {"inside a wide one", "a\xE7\x95\x8C" "b", 2, 1},
      {"after it", "a\xE7\x95\x8C" "b", 3, 4},
      {"past the end", "a\xE7\x95\x8C" "b", 9, 5},
      {"inside a TAB", "a\tb", 5, 1},
      {"a cluster is whole", "e\xCC\x81x", 1, 3},
      {"escapes go with their character", "a\xFF\x1E\xFF\x4F" "b", 1, 1},
      {"also at the row's start", "\xFF\x1E" "ab", 0, 0},
      {"escapes that end the row", "a\xFF\x1E", 1, 3},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(ColumnOffset(RowCode::kUtf8, bytes(p.row), length(p.row), p.column), p.offset);
  }
  EXPECT_EQ(ColumnOffset(RowCode::kCp437, bytes("ab\xFF\x1E" "c"), 5, 3), 3u);
}

TEST(RowRule, StopsWithinBytesAtACharactersEdge) {
  const auto stop = [](std::string_view s, uint32_t max_bytes) {
    // UINT32_MAX takes the other limit out of play, so max_bytes alone decides.
    return StopWithin(RowCode::kUtf8, reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()),
                      UINT32_MAX, max_bytes);
  };
  struct Limit {
    const char* name;
    std::string_view row;
    uint32_t max_bytes, offset, column;
  };
  // A stop falls before a character that does not fit whole, and before the escapes ahead of it:
  // ab, FF 1E, c with 4 bytes stops at 2. Escapes that open the row differ: with 4 bytes the stop
  // is after both, at offset 4 in column 0, so it still moves forward.
  const Limit limits[] = {
      {"inside a letter", "a\xC3\xA9" "b", 2, 1, 1},
      {"after it", "a\xC3\xA9" "b", 3, 3, 2},
      {"inside a cluster", "ae\xCC\x81", 2, 1, 1},
      {"between an escape and its character", "ab\xFF\x1E" "c", 4, 2, 2},
      {"inside an escape", "ab\xFF\x1E" "c", 3, 2, 2},
      {"escapes alone fill the bytes", "\xFF\x1E\xFF\x1E" "a", 4, 4, 0},
      {"a stray byte is a place", "\xE9\xE9", 1, 1, 1},
  };
  for (const Limit& l : limits) {
    SCOPED_TRACE(l.name);
    const RowStop s = stop(l.row, l.max_bytes);
    EXPECT_EQ(s.offset, l.offset);
    EXPECT_EQ(s.column, l.column);
  }
  // Of the limits 4 and 3 the smaller decides, and in this code a stop may fall inside an escape.
  const RowStop cp437 = StopWithin(RowCode::kCp437, reinterpret_cast<const uint8_t*>("ab\xFF\x1E" "c"), 5, 4, 3);
  EXPECT_EQ(cp437.offset, 3u);
  EXPECT_EQ(cp437.column, 3u);
}

}  // namespace
}  // namespace tomeloom
