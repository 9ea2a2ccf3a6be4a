#include "viewer/wrap_layout.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screen/styled_text.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

std::vector<uint32_t> Breaks(RowCode code, std::string_view text, int width) {
  std::vector<uint32_t> breaks;
  WrapRows(code, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), width, breaks);
  return breaks;
}

TEST(WrapRows, RowsTakeWholeCharactersUpToTheWidth) {
  struct Case {
    const char* name;
    RowCode code;
    std::string text;
    int width;
    std::vector<uint32_t> breaks;
  };
  const Case cases[] = {
      {"empty is one row", RowCode::kUtf8, "", 10, {0, 0}},
      {"fits exactly", RowCode::kUtf8, "abcdefghij", 10, {0, 10}},
      {"ascii by the width", RowCode::kUtf8, "abcdefghijklmnopqrstu", 10, {0, 10, 20, 21}},
      // 世 is 3 bytes and 2 columns: 4 of them fill 8 columns, the fifth does not fit in 9.
      {"wide at the edge goes on", RowCode::kUtf8, "世界世界世界", 9, {0, 12, 18}},
      {"wide fits to the last column", RowCode::kUtf8, "a世界世界", 9, {0, 13}},
      {"a letter keeps its marks", RowCode::kUtf8, "abcde\u0301f", 4, {0, 4, 8}},
      // A row is a text of its own: its TAB stops count from its first column.
      {"tab to the next stop", RowCode::kUtf8, "ab\tcdefghij", 10, {0, 5, 11}},
      {"tab that does not fit goes on", RowCode::kUtf8, "abcdefghi\tx", 10, {0, 9, 11}},
      {"a stand-in stays whole", RowCode::kUtf8, "abcdefgh\x01x", 9, {0, 8, 10}},
      {"code page 437 by bytes", RowCode::kCp437, "abcdefghijklm", 5, {0, 5, 10, 13}},
      {"an escape is never cut", RowCode::kCp437, "abc\xff\x1e" "defg", 5, {0, 3, 8, 9}},
      {"utf-8 escapes go with the character after", RowCode::kUtf8, "abcd\xff\x1e" "ef", 4, {0, 4, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Breaks(c.code, c.text, c.width), c.breaks);
  }
}

// A manual page's bold (overstrike) and git's colours wrap by what they show,
// and each row keeps the styles and the line's offsets of its bytes.
TEST(WrapRows, StyledRowsWrapByTheirShownText) {
  const std::string line = "N\bNA\bAM\bME\bE \x1b[31mred text\x1b[m end";
  const CellStyle base{0x07};
  StyledText text;
  ReadStyledText(RowCode::kUtf8, line, base, text);
  ASSERT_EQ(text.shown, "NAME red text end");
  std::vector<uint32_t> breaks;
  WrapRows(RowCode::kUtf8, reinterpret_cast<const uint8_t*>(text.shown.data()),
           static_cast<uint32_t>(text.shown.size()), 7, breaks);
  EXPECT_EQ(breaks, (std::vector<uint32_t>{0, 7, 14, 17}));

  StyledText row;
  SliceStyledText(text, breaks[1], breaks[2], row);
  EXPECT_EQ(row.shown, "d text ");
  Cell cells[7];
  uint32_t offsets[7];
  ASSERT_EQ(LayOutStyledRow(RowCode::kUtf8, row, 0, 7, cells, offsets), 7);
  EXPECT_EQ(cells[0].style(), StyleAt(text, 7));  // red, as in the whole line
  EXPECT_NE(cells[0].style(), base);
  EXPECT_EQ(cells[6].style(), base);  // after the reset
  EXPECT_EQ(offsets[0], line.find("d text"));

  SliceStyledText(text, breaks[0], breaks[1], row);
  ASSERT_EQ(LayOutStyledRow(RowCode::kUtf8, row, 0, 7, cells, offsets), 7);
  EXPECT_TRUE(cells[0].style().effects & kEffectBold);
  EXPECT_EQ(offsets[1], 3u);  // A's first copy
}

}  // namespace
}  // namespace tomeloom
