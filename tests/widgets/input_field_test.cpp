/*
 * Runs EditField on scripted keys and checks the text it hands back, where the cursor stops, the
 * clicks and bells, and the cells it draws. The keys are loaded with StartScripted before the
 * call, and Enter or Esc at their end lets the call return. Screen, cursor and counters are shared
 * state read afterwards; the expected counts are those of one case, so they rely on StartScripted
 * beginning them anew.
 */
#include "widgets/input_field.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/keys.h"
#include "platform/script_host.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

// Joins lists in order, so that typed text and single keys can share a script: TypedKeys("AB") and
// {kKeyEnter} give three keys.
std::vector<KeyCode> Keys(std::initializer_list<std::vector<KeyCode>> parts) {
  std::vector<KeyCode> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct Case {
  const char* name;
  std::string preset;
  uint8_t maxlen;
  std::vector<KeyCode> keys;  // ending with Enter or Esc
  std::string result;
  int cursor_column;  // where the cursor stands at the end (field at column 15)
  // One click for the key that ends the edit and one for each refused key; accepted typing is
  // silent. Four refused keys and Enter make 5 clicks and 4 bells.
  int clicks;
  int bells;  // the terminal's bell, for refused keys only
};

TEST(EditField, EditsAFixedWidthField) {
  // Position 1 is column 15 and the last is 14 + maxlen. In "ABCD" with 4 places, Right and then x
  // give "AxBC": D is pushed out and the cursor moves on to 17. After End the cursor is on 18 and
  // cannot go further, so x, y and z replace one another there and leave "ABCz".
  const Case cases[] = {
      {"the preset accepted", "*.TXT", 12, {kKeyEnter}, "*.TXT       ", 15, 1, 0},
      {"End goes to the first space", "*.TXT", 12, {kKeyEnd, kKeyEnter}, "*.TXT       ", 20, 1, 0},
      {"typing inserts", "*.TXT", 12, Keys({TypedKeys("AB"), {kKeyEnter}}), "AB*.TXT     ", 17, 1, 0},
      {"Delete removes under the cursor", "*.TXT", 12, {kKeyDel, kKeyDel, kKeyEnter}, "TXT         ", 15, 1, 0},
      {"Backspace at position 1 is silent", "*.TXT", 12, {kKeyBackspace, kKeyEnter}, "*.TXT       ", 15, 1, 0},
      {"Backspace removes the byte before", "*.TXT", 12,
       {kKeyRight, kKeyRight, kKeyBackspace, kKeyEnter}, "*TXT        ", 16, 1, 0},
      {"Home and Left and Right", "abc", 5, {kKeyEnd, kKeyLeft, kKeyHome, kKeyRight, kKeyEnter}, "abc  ", 16, 1, 0},
      {"Left at 1 and Right at the end stop", "ab", 2, {kKeyLeft, kKeyRight, kKeyRight, kKeyRight, kKeyEnter}, "ab", 16, 1, 0},
      {"a full field loses its last byte", "ABCD", 4, Keys({{kKeyRight}, TypedKeys("x"), {kKeyEnter}}), "AxBC", 17, 1, 0},
      {"typing at the last position replaces it", "ABCD", 4,
       Keys({{kKeyEnd}, TypedKeys("xyz"), {kKeyEnter}}), "ABCz", 18, 1, 0},
      {"End without spaces goes to the last byte", "ABCD", 4, {kKeyEnd, kKeyEnter}, "ABCD", 18, 1, 0},
      {"Delete at the last position blanks it", "ABCD", 4, {kKeyEnd, kKeyDel, kKeyEnter}, "ABC ", 18, 1, 0},
      {"Esc keeps the edits", "", 6, Keys({TypedKeys("n.t"), {kKeyEsc}}), "n.t   ", 18, 1, 0},
      {"Alt+F1 types =", "", 3, {kKeyAltF1, kKeyEnter}, "=  ", 16, 1, 0},
      {"a code page 437 letter is typed", "", 3, {0x0082, kKeyEnter}, "\x82  ", 16, 1, 0},
      {"keys that do not apply beep", "", 3, {kKeyUp, kKeyF4, kKeyTab, 0x00E0, kKeyEnter}, "   ", 15, 5, 4},
      {"characters from 208 up beep: ß, µ", "", 3, {0x00E1, 0x00E6, 0x00D0, 0x00CF, kKeyEnter}, "\xCF  ", 16, 4, 3},
      {"a longer preset is cut", "LONGNAME.TXT.BAK", 12, {kKeyEnter}, "LONGNAME.TXT", 15, 1, 0},
      {"maxlen 0", "abc", 0, Keys({TypedKeys("q"), {kKeyDel, kKeyEnter}}), "", 15, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartScripted(c.keys);
    // Fills the screen with '.' (0x2E) in attribute 0x07, so that the columns on both sides of the
    // field show below whether EditField drew outside it.
    for (Cell& cell : VideoCells) cell = PcCell(0x072E);
    // Differs from the field's 0x6F, so the check after the call would notice the drawing colour
    // being left behind.
    CurrentAttribute = 0x70;
    ShortString buffer(c.preset);
    EditField(15, 9, buffer, c.maxlen, 0x6F);
    EXPECT_EQ(buffer.str(), c.result);
    EXPECT_EQ(CursorColumn(), c.cursor_column);
    EXPECT_EQ(CursorRow(), 9);
    EXPECT_TRUE(CursorVisible());
    EXPECT_EQ(Clicks(), c.clicks);
    EXPECT_EQ(ScriptBells(), c.bells);
    EXPECT_EQ(CurrentAttribute, 0x70);
    // The field shows the final text, drawn before the last key.
    if (c.maxlen > 0) {
      // With maxlen 0 the span would run from column 15 back to 14, so it is skipped.
      EXPECT_TRUE(SpanHasAttribute(9, 15, 14 + c.maxlen, 0x6F));
    }
    EXPECT_EQ(CellCharacter(14, 9), '.');
    EXPECT_EQ(CellCharacter(15 + c.maxlen, 9), '.');
  }
}

// A UTF-8 field has its places for characters, not bytes, and takes any
// printable one; a wide character takes two columns of the screen.
TEST(EditField, TakesAnyCharacterInAUtf8Field) {
  const KeyCode el = ScriptCharacter(U'\u041B'), ie = ScriptCharacter(U'\u0415'),
                em = ScriptCharacter(U'\u041C'), zhe = ScriptCharacter(U'\u0436');
  struct Utf8Case {
    const char* name;
    std::string preset;
    uint8_t maxlen;
    std::vector<KeyCode> keys;
    std::string result;
    // Counts screen columns, while maxlen counts characters: one wide character in a field of 3
    // puts the cursor on 17 and still leaves two blanks in the result.
    int cursor_column;
    int bells;
  };
  const Utf8Case cases[] = {
      {"a Cyrillic name", "*.TXT", 12, {el, ie, em, kKeyDel, kKeyEnter}, "\u041B\u0415\u041C.TXT     ", 18, 0},
      {"twelve characters, not bytes", "", 12, std::vector<KeyCode>(13, zhe),
       "\u0436\u0436\u0436\u0436\u0436\u0436\u0436\u0436\u0436\u0436\u0436\u0436", 26, 0},
      {"a wide character takes two columns", "", 3, {ScriptCharacter(U'\u5218'), kKeyEnter}, "\u5218  ", 17, 0},
      {"a Greek and a Polish letter, Home, End", "", 4,
       {ScriptCharacter(U'\u03A3'), ScriptCharacter(U'\u0142'), kKeyHome, kKeyEnd, kKeyEnter}, "\u03A3\u0142  ", 17, 0},
      {"a format character is refused", "", 3, {ScriptCharacter(U'\u200E'), kKeyEnter}, "   ", 15, 1},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<KeyCode> keys = c.keys;
    // The case of thirteen equal letters lists no Enter, and the edit needs one to end. Its
    // thirteenth letter replaces the twelfth, so the cursor stays on 15 + 11 = 26.
    if (keys.back() != kKeyEnter) keys.push_back(kKeyEnter);
    StartScripted(keys);
    CurrentAttribute = 0x70;
    // A std::string buffer, unlike the ShortString of the test above, is what makes this a UTF-8
    // field.
    std::string buffer = c.preset;
    EditField(15, 9, buffer, c.maxlen, 0x6F);
    EXPECT_EQ(buffer, c.result);
    EXPECT_EQ(CursorColumn(), c.cursor_column);
    EXPECT_EQ(ScriptBells(), c.bells);
    EXPECT_EQ(CurrentAttribute, 0x70);
    if (c.maxlen == 12) {
      EXPECT_EQ(RowText(9, 15, 26), c.result);  // one column each
    }
  }
}

TEST(EditField, ShowsThePresetPaddedInItsColours) {
  StartScripted({kKeyEnter});
  ShortString name("*.TXT");
  EditField(15, 9, name, 12, 0x6F);
  EXPECT_EQ(RowText(9, 15, 26), "*.TXT       ");
  EXPECT_TRUE(SpanHasAttribute(9, 15, 26, 0x6F));
}

}  // namespace
}  // namespace tomeloom
