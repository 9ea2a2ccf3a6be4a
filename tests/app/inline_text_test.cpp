#include "app/inline_text.h"

#include <string>

#include <gtest/gtest.h>

namespace tomeloom {
namespace {

TEST(InlineText, KeepsTextAndColoursAndShowsEveryOtherControl) {
  struct Case {
    std::string in;
    std::string utf8;
    std::string latin;  // a locale whose characters are bytes
  } cases[] = {
      {"plain\ttext\n", "plain\ttext\n", "plain\ttext\n"},
      {"line\r\nnext\rover", "line\nnext^Mover", "line\nnext^Mover"},
      {"\x1b[1;31mred\x1b[m\n", "\x1b[1;31mred\x1b[m\n\x1b[m", "\x1b[1;31mred\x1b[m\n\x1b[m"},
      {"\x1b[38:5:208mx", "\x1b[38:5:208mx\x1b[m", "\x1b[38:5:208mx\x1b[m"},
      {"\x1b]2;title\x07", "^[]2;title^G", "^[]2;title^G"},
      {"\x1b[2J\x1b[H\x1b[?1049h", "^[[2J^[[H^[[?1049h", "^[[2J^[[H^[[?1049h"},
      {"\x1b[31", "^[[31", "^[[31"},
      // Overstrike as man writes it: the character once, bold or underlined.
      {"b\bb _\bu\x7f", "\x1b[1mb\x1b[22m \x1b[4mu\x1b[24m^?", "\x1b[1mb\x1b[22m \x1b[4mu\x1b[24m^?"},
      {"N\bNA\bAM\bME\bE\n", "\x1b[1mNAME\x1b[22m\n", "\x1b[1mNAME\x1b[22m\n"},
      {"_\bX\bX x\b_ A\bA_\bB", "\x1b[1m\x1b[4mX\x1b[22m\x1b[24m \x1b[4mx\x1b[24m \x1b[1mA\x1b[22m\x1b[4mB\x1b[24m",
       "\x1b[1m\x1b[4mX\x1b[22m\x1b[24m \x1b[4mx\x1b[24m \x1b[1mA\x1b[22m\x1b[4mB\x1b[24m"},
      {"a\bb", "b", "b"},  // struck over by another: the last one shows
      {"\bx x\b\nx\b\bx \x1b\bx", "^Hx x^H\nx^H^Hx ^[^Hx", "^Hx x^H\nx^H^Hx ^[^Hx"},
      {"\x1b[31mA\bA\x1b[mB", "\x1b[31m\x1b[1mA\x1b[22m\x1b[mB\x1b[m", "\x1b[31m\x1b[1mA\x1b[22m\x1b[mB\x1b[m"},
      // Characters of several bytes; a wide one struck over with two BS.
      {"\xc3\xa9\b\xc3\xa9 \xe6\x9d\xb1\b\b\xe6\x9d\xb1", "\x1b[1m\xc3\xa9\x1b[22m \x1b[1m\xe6\x9d\xb1\x1b[22m",
       "\xc3\xc3\xa9 \xe6<9D>\xb1^H^H\xe6<9D>\xb1"},  // bytes each a character: 0xA9 struck by 0xC3
      {std::string("nul\0", 4), "nul^@", "nul^@"},
      {"caf\xc3\xa9 \xe6\x9d\xb1 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe6\x9d\xb1 \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe6<9D>\xb1 \xf0<9F><98><80>"},
      {"\xc2\x9b" "2J \xff\xfe", "<9B>2J <FF><FE>", "\xc2<9B>2J \xff\xfe"},
      {"\x9b" "2J", "<9B>2J", "<9B>2J"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InlineText(c.in, true), c.utf8) << c.in;
    EXPECT_EQ(InlineText(c.in, false), c.latin) << c.in;
  }
}

TEST(InlineText, FitsInRowsCountsWrappedRowsAsTheTerminalShowsThem) {
  struct Case {
    std::string text;
    int columns;
    int rows;
    bool fits;
  } cases[] = {
      {"", 10, 1, true},
      {"a\nb\nc\n", 10, 3, true},
      {"a\nb\nc\n", 10, 2, false},
      {"a\nb\nc", 10, 3, true},      // the last line without its end
      {"\n\n\n", 10, 3, true},
      {"\n\n\n\n", 10, 3, false},
      {"0123456789\n", 10, 1, true},  // exactly the width: one row
      {"0123456789a\n", 10, 1, false},
      {"0123456789a\n", 10, 2, true},
      {std::string(95, 'x'), 10, 10, true},
      {std::string(101, 'x'), 10, 10, false},
      {"\tx\n", 8, 1, false},            // a TAB to column 8, then x on the next row
      {"\x1b[31m" + std::string(10, 'x') + "\x1b[m\n", 10, 1, true},
      {"\xe6\x9d\xb1\xe6\x9d\xb1\xe6\x9d\xb1", 6, 1, true},  // wide: two columns each
      {"a\xe6\x9d\xb1\xe6\x9d\xb1\xe6\x9d\xb1", 6, 1, false},
      {"e\xcc\x81\xcc\x81\xcc\x81\n", 1, 1, true},  // marks take no column
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitsInRows(c.text, c.columns, c.rows, true), c.fits) << c.text << " " << c.columns << "x" << c.rows;
  }
  EXPECT_TRUE(FitsInRows("\xe6\x9d\xb1", 3, 1, false));
  EXPECT_FALSE(FitsInRows("\xe6\x9d\xb1", 2, 1, false));  // bytes, one column each
}

}  // namespace
}  // namespace tomeloom
