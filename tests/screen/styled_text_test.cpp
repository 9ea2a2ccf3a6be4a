/*
 * Reads lines that carry terminal escapes and backspace overstrikes into shown bytes, runs of
 * style and a map back to the line, and compares each part with tables. Check puts a line through
 * ReadStyledText; Describe and Runs turn the styles into short strings that a table can state. The
 * later tests look places up through the map, carry a style into the next line and lay the result
 * out as cells.
 */
#include "screen/styled_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tomeloom {
namespace {

// Describe leaves the attribute out, and this style sets no effects or colours, so a run in it
// reads as 0: with nothing after it.
const CellStyle kBase{0x07};

// A style in short: effects as letters (b d i u r s), then f and k for the
// foreground and background: f1 an indexed colour, f#102030 a 24-bit one.
std::string Describe(const CellStyle& s) {
  std::string d;
  const char* letters = "bdiurs";
  for (int i = 0; i < 6; ++i) {
    if (s.effects & (1 << i)) d += letters[i];
  }
  auto colour = [&](char tag, uint32_t c) {
    // Zero means that no colour is set, so the base colours leave no trace in the string.
    if (c == 0) return;
    char text[16];
    if ((c & kColourKindMask) == kColourIndexed) {
      std::snprintf(text, sizeof text, "%c%u", tag, c & 0xFF);
    } else {
      std::snprintf(text, sizeof text, "%c#%06x", tag, c & 0xFFFFFF);
    }
    if (!d.empty()) d += ' ';
    d += text;
  };
  colour('f', s.foreground);
  colour('k', s.background);
  return d;
}

// The runs as "begin:style" joined by '|'.
std::string Runs(const StyledText& t) {
  std::string r;
  for (const StyleRun& run : t.runs) {
    if (!r.empty()) r += '|';
    // begin counts shown bytes, not bytes of the line: one letter between two escapes still makes
    // the next run begin at 1.
    r += std::to_string(run.begin) + ":" + Describe(run.style);
  }
  return r;
}

void ExpectWellFormed(const StyledText& t, size_t length) {
  // The extra entry in source holds the line's length, so the end of shown maps too. The assert
  // also keeps back() below valid, as at least one entry is then there.
  ASSERT_EQ(t.source.size(), t.shown.size() + 1);
  EXPECT_EQ(t.source.back(), length);
  // Strictly rising: no two shown bytes may map to the same place in the line.
  for (size_t i = 0; i + 1 < t.source.size(); ++i) EXPECT_LT(t.source[i], t.source[i + 1]) << i;
  EXPECT_EQ(t.runs.empty(), t.shown.empty());
  if (!t.runs.empty()) {
    EXPECT_EQ(t.runs.front().begin, 0u);
  }
}

struct Case {
  const char* name;
  std::string bytes;
  std::string shown;
  std::string runs;
};

void Check(RowCode code, const Case& c) {
  SCOPED_TRACE(c.name);
  StyledText t;
  ReadStyledText(code, c.bytes, kBase, t);
  EXPECT_EQ(t.shown, c.shown);
  EXPECT_EQ(Runs(t), c.runs);
  ExpectWellFormed(t, c.bytes.size());
}

TEST(StyledText, SgrSetsTheStyle) {
  // An empty parameter counts as 0: 4;;1 underlines, resets and then sets bold, which leaves b.
  // Parameters of a colour are used up with it: in 38;5;1;4 the 1 is an index and 4 the effect,
  // and in 58;5;3 the 3 does not turn on italics. A colour that is out of range or unfinished
  // leaves the style as it was.
  const Case cases[] = {
      {"plain text", "abc", "abc", "0:"},
      {"the 16 colours", "\x1B[31ma\x1B[42mb\x1B[97mc\x1B[104md", "abcd", "0:f1|1:f1 k2|2:f15 k2|3:f15 k12"},
      {"effects and their resets", "\x1B[1;2;3;4;7;9ma\x1B[22mb\x1B[23;24mc\x1B[27;29md", "abcd",
       "0:bdiurs|1:iurs|2:rs|3:"},
      {"0, an empty parameter and ESC[m reset", "\x1B[1;31ma\x1B[mb\x1B[4;;1mc\x1B[0md", "abcd",
       "0:b f1|1:|2:b|3:"},
      {"39 and 49 give the base colours back", "\x1B[33;44ma\x1B[39mb\x1B[49mc", "abc", "0:f3 k4|1:k4|2:"},
      {"256 colours", "\x1B[38;5;208;48;5;17ma", "a", "0:f208 k17"},
      {"24-bit", "\x1B[38;2;16;32;48ma\x1B[48;2;255;0;1mb", "ab", "0:f#102030|1:f#102030 k#ff0001"},
      {"colon forms", "\x1B[38:5:9ma\x1B[38:2::1:2:3mb\x1B[48:2:4:5:6mc\x1B[4:3md\x1B[4:0me", "abcde",
       "0:f9|1:f#010203|2:f#010203 k#040506|3:u f#010203 k#040506|4:f#010203 k#040506"},
      {"a colour's parameters are not read as effects", "\x1B[38;5;1;4ma", "a", "0:u f1"},
      {"an index past 255 sets nothing", "\x1B[38;5;300ma\x1B[38;2;1;2;999mb", "ab", "0:"},
      {"an unfinished colour sets nothing", "\x1B[38;5ma\x1B[48;2;1;2mb", "ab", "0:"},
      {"what means nothing here is passed over", "\x1B[5;58;5;3;10;1ma", "a", "0:b"},
      {"git's colour and reset", "\x1B[33mcommit 1234\x1B[m\n", "commit 1234\n", "0:f3|11:"},
      {"no run without text", "\x1B[31m\x1B[32m\x1B[0m", "", ""},
      {"a huge parameter", "\x1B[99999999999;1ma", "a", "0:b"},
  };
  for (const Case& c : cases) Check(RowCode::kUtf8, c);
}

TEST(StyledText, OtherEscapesNeverPassOn) {
  // A sequence is dropped, but a byte that cannot belong to it is kept: after ESC[12 a TAB ends
  // the sequence and stays as text. An ESC stays if what follows begins no sequence. A string such
  // as a title needs its end on the same line; without one its bytes stay, so it cannot swallow
  // the text after it.
  const Case cases[] = {
      {"a clear", "a\x1B[2Jb", "ab", "0:"},
      {"cursor moves", "\x1B[H\x1B[10;20Hx\x1B[K", "x", "0:"},
      {"a private mode", "\x1B[?1049hx\x1B[?25l", "x", "0:"},
      {"an m with a private marker is no SGR", "\x1B[>4;2mx", "x", "0:"},
      {"an m after an intermediate is no SGR", "\x1B[1 mx", "x", "0:"},
      {"a title ended by BEL", "\x1B]0;owned\x07x", "x", "0:"},
      {"a title ended by ST", "\x1B]2;owned\x1B\\x", "x", "0:"},
      {"a hyperlink keeps its text", "\x1B]8;;http://x\x1B\\link\x1B]8;;\x1B\\", "link", "0:"},
      {"device strings", "\x1BPq#0;1\x1B\\a\x1B_apc\x1B\\b\x1B^pm\x1B\\c\x1BXsos\x1B\\d", "abcd", "0:"},
      {"two-byte escapes", "\x1B" "c\x1B" "7\x1B" "8\x1BMx\x1B=\x1B>", "x", "0:"},
      {"a charset", "\x1B(Bx\x1B%Gy", "xy", "0:"},
      {"a string's BEL ends only OSC", "\x1BPa\x07" "b\x1B\\c", "c", "0:"},
      {"a lone ESC stays", "a\x1B\x01" "b", "a\x1B\x01" "b", "0:"},
      {"ESC ESC: the first stays", "\x1B\x1B[1mx", "\x1B" "x", "0:|1:b"},
      {"a CSI cut by a control", "\x1B[12\tx", "\tx", "0:"},
      {"a CSI cut by a byte of UTF-8", "\x1B[1\xC3\xA9", "\xC3\xA9", "0:"},
      {"a CSI cut by a line end", "\x1B[1;3\nx", "\nx", "0:"},
      {"a string cut by a line end is text", "\x1B]0;t\nx", "\x1B]0;t\nx", "0:"},
  };
  for (const Case& c : cases) Check(RowCode::kUtf8, c);
}

TEST(StyledText, SequencesCutAtTheEndOfTheLine) {
  // At the line's end an unfinished control sequence is dropped, while an unfinished string is
  // kept as text, and so is a lone ESC.
  const Case cases[] = {
      {"ESC", "ab\x1B", "ab\x1B", "0:"},
      {"ESC [", "ab\x1B[", "ab", "0:"},
      {"parameters", "ab\x1B[38;5", "ab", "0:"},
      {"an intermediate", "ab\x1B(", "ab", "0:"},
      {"OSC without its end", "ab\x1B]0;title", "ab\x1B]0;title", "0:"},
      {"OSC with half an ST", "ab\x1B]0;t\x1B", "ab\x1B]0;t\x1B", "0:"},
      {"a BS", "ab\x08", "ab\x08", "0:"},
  };
  for (const Case& c : cases) Check(RowCode::kUtf8, c);
}

TEST(StyledText, OverstrikeAsNroffWritesIt) {
  const std::string e = "\xC3\xA9";           // é
  const std::string wide = "\xE7\x95\x8C";    // 界
  // The characters on both sides of a BS are compared: equal ones give bold, an underscore on one
  // side underlines the other, and otherwise the second replaces the first. Equality wins, so _
  // over _ is bold. An escape or a control next to the BS leaves it in the text. A wide character
  // also accepts two BS, one for each column, where a narrow one does not.
  const Case cases[] = {
      {"bold", "N\bNA\bAM\bME\bE", "NAME", "0:b"},
      {"underlined", "_\bf_\bi", "fi", "0:u"},
      {"underscore after", "f\b_", "f", "0:u"},
      {"both", "_\bX\bX", "X", "0:bu"},
      {"bold struck thrice", "X\bX\bX", "X", "0:b"},
      {"a bold underscore", "_\b_", "_", "0:b"},
      {"then plain text", "x\bxy", "xy", "0:b|1:"},
      {"another character replaces", "o\b+x", "+x", "0:"},
      {"UTF-8 bold", e + "\b" + e, e, "0:b"},
      {"UTF-8 underlined", "_\b" + e, e, "0:u"},
      {"a wide character, one BS", wide + "\b" + wide, wide, "0:b"},
      {"a wide character, two BS", wide + "\b\b" + wide, wide, "0:b"},
      {"over an SGR style", "\x1B[31mB\bB\x1B[m", "B", "0:b f1"},
      {"a BS at the start stays", "\bx", "\bx", "0:"},
      {"a BS after an escape stays", "a\x1B[1m\ba", "a\ba", "0:|1:b"},
      {"a BS before a control stays", "a\b\t", "a\b\t", "0:"},
      {"a BS before an ESC stays", "a\b\x1B[1mx", "a\bx", "0:|2:b"},
      {"after a control nothing is struck", "\t\b\t", "\t\b\t", "0:"},
      {"two BS after a narrow one", "a\b\ba", "a\b\ba", "0:"},
      {"no character across an escape", "\xC3\x1B[1m\xA9\b\xA9", "\xC3\xA9\b\xA9", "0:|1:b"},
  };
  for (const Case& c : cases) Check(RowCode::kUtf8, c);
}

TEST(StyledText, Cp437OverstrikesByBytes) {
  // In C3 A9 BS C3 A9 the BS lies between A9 and C3, two different characters here, so C3 replaces
  // A9 and three bytes are left.
  const Case cases[] = {
      {"a high byte", "\x82\b\x82", "\x82", "0:b"},
      {"two bytes are two characters", "\xC3\xA9\b\xC3\xA9", "\xC3\xC3\xA9", "0:"},
      {"ESC is no glyph here either", "\x1B[1mx", "x", "0:b"},
  };
  for (const Case& c : cases) Check(RowCode::kCp437, c);
}

TEST(StyledText, MapsShownBytesToTheLine) {
  StyledText t;
  const std::string line = "\x1B[1mab\x1B[m_\bc\xC3\xA9\b\xC3\xA9!";
  ReadStyledText(RowCode::kUtf8, line, kBase, t);
  ASSERT_EQ(t.shown, "abc\xC3\xA9!");
  // a b at 4 5; c's stroke begins at 9; é's at 12; ! at 17.
  EXPECT_EQ(t.source, (std::vector<uint32_t>{4, 5, 9, 12, 13, 17, 18}));
  // The answer is the first shown byte at or after the given place in the line; at the line's end
  // it is 6, the length of shown.
  EXPECT_EQ(ShownOffset(t, 0), 0u);
  EXPECT_EQ(ShownOffset(t, 6), 2u);   // inside the reset: the next shown byte
  EXPECT_EQ(ShownOffset(t, 11), 3u);  // past where the c begins: the é
  EXPECT_EQ(ShownOffset(t, 18), 6u);
  EXPECT_EQ(Describe(StyleAt(t, 1)), "b");
  EXPECT_EQ(Describe(StyleAt(t, 2)), "u");
  EXPECT_EQ(Describe(StyleAt(t, 3)), "b");
  EXPECT_EQ(Describe(StyleAt(t, 5)), "");
}

TEST(StyledText, StyleCarriesOnWhenAsked) {
  StyledText t;
  ReadStyledText(RowCode::kUtf8, "\x1B[1;32mgreen", kBase, t);
  EXPECT_EQ(Describe(t.end_style), "b f2");
  const std::string next = "on\x1B[0m.";
  StyledText u;
  // kBase is what a reset goes back to, while the style after it is the one the line starts in,
  // here the bold green the first line left open.
  ReadStyledText(RowCode::kUtf8, reinterpret_cast<const uint8_t*>(next.data()), static_cast<uint32_t>(next.size()),
                 kBase, t.end_style, u);
  EXPECT_EQ(Runs(u), "0:b f2|2:");
  EXPECT_EQ(u.end_style, kBase);
}

TEST(StyledText, ReusedForAnotherLineKeepsNothingOfTheLast) {
  StyledText t;
  ReadStyledText(RowCode::kUtf8, "\x1B[31mlong red line", kBase, t);
  // The second read has to replace shown, source and runs, not add to them.
  ReadStyledText(RowCode::kUtf8, "x", kBase, t);
  EXPECT_EQ(t.shown, "x");
  EXPECT_EQ(Runs(t), "0:");
  ExpectWellFormed(t, 1);
}

TEST(StyledText, HoldsMarkupOnlyForEscOrBackspace) {
  EXPECT_FALSE(HoldsMarkup("plain\ttext\r"));
  EXPECT_TRUE(HoldsMarkup("a\x1B"));
  EXPECT_TRUE(HoldsMarkup("a\bb"));
}

TEST(StyledText, LaysOutCellsInTheirStyles) {
  StyledText t;
  const std::string line = "\x1B[4ma\x1B[m\x01N\bN";
  ReadStyledText(RowCode::kUtf8, line, kBase, t);
  Cell cells[8];
  uint32_t offsets[8];
  const int n = LayOutStyledRow(RowCode::kUtf8, t, 0, 8, cells, offsets);
  ASSERT_EQ(n, 4);  // a, ^A (two cells), N
  EXPECT_EQ(cells[0].code_point(), U'a');
  EXPECT_EQ(Describe(cells[0].style()), "u");
  EXPECT_EQ(cells[1].code_point(), U'^');
  EXPECT_TRUE(cells[1].style().effects & kEffectControl);
  EXPECT_EQ(cells[3].code_point(), U'N');
  EXPECT_EQ(Describe(cells[3].style()), "b");
  // Offsets point into the line, not into shown: the control is shown byte 1 but byte 8 of the
  // line, behind two escapes.
  EXPECT_EQ(std::vector<uint32_t>(offsets, offsets + n), (std::vector<uint32_t>{4, 8, 8, 9}));
  // Without offsets, the same cells; a skip counts shown columns only.
  Cell again[8];
  // Three columns are passed, a and the two of ^A, which leaves the N.
  ASSERT_EQ(LayOutStyledRow(RowCode::kUtf8, t, 3, 8, again), 1);
  EXPECT_EQ(again[0], cells[3]);
}

}  // namespace
}  // namespace tomeloom
