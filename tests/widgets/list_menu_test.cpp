/*
 * Runs PickFromList on scripted keys and checks the entry it returns, the box on the screen, and
 * the clicks and bells. The entries lie in the shared MenuText, counted from 1, which has to be
 * filled before the call and which the call pads to one width. A list is left by Enter or Esc, or
 * by running out of keys, which throws ProgramEnded and leaves the last drawing to be examined.
 * The later tests put a catalogue of their own in place of the built-in one and turn on paging and
 * typing.
 */
#include "widgets/list_menu.h"

#include <gtest/gtest.h>

#include "app/catalogue.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/program_ended.h"
#include "platform/script_host.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

// The four texts go over the first catalogue entries, so FillCatalogue has to run first. Tests
// call this before each list, because PickFromList leaves its padding in MenuText.
void MainMenuTexts() {
  FillCatalogue();
  const char* texts[] = {"Authors names", "Go top ", "Save last select ", "Quit"};
  for (int i = 0; i < 4; ++i) MenuText[i + 1] = texts[i];
}

// Entries start at column 10, one inside the frame. The longest, "Save last select ", has 17
// characters, so texts fill columns 10-26 and the frame stands on 9 and 27. Four entries need less
// than the 5 rows allowed, so the box ends on row 11.
TEST(PickFromList, DrawsTheMainMenuFramedAndShadowed) {
  MainMenuTexts();
  StartScripted({kKeyEnter});
  // A background of ▓ in 0x17 tells the shadow from untouched cells: the shadow writes blanks in
  // 0x08, and the ▓ left beside it marks where it stops.
  for (Cell& cell : VideoCells) cell = PcCell(0x17B2);
  EXPECT_EQ(PickFromList(10, 6, 4, 5, 1), 1);

  EXPECT_EQ(RowText(6, 9, 27), "┌─────────────────┐");
  EXPECT_EQ(RowText(7, 9, 27), "│Authors names    │");
  EXPECT_EQ(RowText(8, 9, 27), "│Go top           │");
  EXPECT_EQ(RowText(9, 9, 27), "│Save last select │");
  EXPECT_EQ(RowText(10, 9, 27), "│Quit             │");
  EXPECT_EQ(RowText(11, 9, 27), "└─────────────────┘");
  EXPECT_TRUE(SpanHasAttribute(6, 9, 27, 0x7C));
  EXPECT_TRUE(SpanHasAttribute(7, 10, 26, 0x3E));
  EXPECT_TRUE(SpanHasAttribute(8, 10, 26, 0x70));
  // Shadow: row 12, columns 11-29, and columns 28-29 of rows 7-11.
  EXPECT_EQ(RowText(12, 10, 30), "▓                   ▓");
  EXPECT_TRUE(SpanHasAttribute(12, 11, 29, 0x08));
  for (int r = 7; r <= 11; ++r) EXPECT_TRUE(SpanHasAttribute(r, 28, 29, 0x08)) << r;
  EXPECT_EQ(RowText(6, 28, 29), "▓▓");  // no shadow on the top row
  // Padding stays in MenuText.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(MenuText[i].length(), 17) << i;
  EXPECT_TRUE(CursorVisible());  // on again after the call
}

TEST(PickFromList, MovesTheHighlightWithoutWrapping) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    uint16_t result;
    // One click for each key read and a second for each refused one: F4, 'a' and Enter make 3 + 2
    // = 5. A move against either end of the list is still an accepted key, so it clicks once.
    int clicks;
    int bells;  // the terminal's bell, for refused keys only
  };
  const Case cases[] = {
      {"Enter keeps the first", {kKeyEnter}, 1, 1, 0},
      {"Down then Enter", {kKeyDown, kKeyEnter}, 2, 2, 0},
      {"Ctrl+X and Ctrl+E move too", {kKeyCtrlX, kKeyCtrlX, kKeyCtrlE, kKeyEnter}, 2, 4, 0},
      {"Up on the first stays", {kKeyUp, kKeyEnter}, 1, 2, 0},
      {"Down on the last stays", {kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter}, 4, 5, 0},
      {"Esc gives 0", {kKeyDown, kKeyEsc}, 0, 2, 0},
      {"Alt+X gives 0", {kKeyAltX}, 0, 1, 0},
      {"an unknown key clicks twice and rings the bell", {kKeyF4, AsciiKey('a'), kKeyEnter}, 1, 5, 2},
      {"so do the page keys", {kKeyPgDn, kKeyCtrlPgDn, kKeyEnter}, 1, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainMenuTexts();
    StartScripted(c.keys);
    EXPECT_EQ(PickFromList(10, 6, 4, 5, 1), c.result);
    EXPECT_EQ(Clicks(), c.clicks);
    EXPECT_EQ(ScriptBells(), c.bells);
  }
}

// With 17 rows on screen, an initial entry further down is shown on the bottom row: for 100 the
// top entry is 100 - 16 = 84, and row 20 is highlighted.
TEST(PickFromList, ScrollsTheAuthorMenu) {
  FillCatalogue();
  StartScripted({});
  // Finds the first entry whose whole text stands on row 4 from column 8, or 0. It tells the right
  // entry only while the texts differ from one another.
  auto top_row_entry = [] {
    for (int i = 1; i <= kCatalogueEntries; ++i) {
      if (RowText(4, 8, 7 + MenuText[i].length()) == MenuText[i].str()) return i;
    }
    return 0;
  };
  // The highlight is known by its attribute, 0x3E, in the first text column of rows 4 to 20; 0
  // means that no row has it.
  auto highlighted_row = [] {
    for (int r = 4; r <= 20; ++r) {
      if (CellAttributeAt(8, r) == 0x3E) return r;
    }
    return 0;
  };
  // With no key to read, the list draws itself and then ends in ProgramEnded. Catching it keeps
  // the screen as first drawn, before any move.
  try {
    LoadScript({});
    PickFromList(8, 3, 260, 17, 100);
  } catch (const ProgramEnded&) {
  }
  EXPECT_EQ(top_row_entry(), 84);
  EXPECT_EQ(highlighted_row(), 20);
  EXPECT_EQ(CellCharacter(8, 21), 0xAF);  // the more-marker
  EXPECT_EQ(CellAttributeAt(8, 21), 0x70);
  for (int i = 1; i <= kCatalogueEntries; ++i) ASSERT_EQ(MenuText[i].length(), MenuText[1].length());

  // Down on the bottom row scrolls by one; Up on the top row scrolls back.
  LoadScript({kKeyDown});
  EXPECT_THROW(PickFromList(8, 3, 260, 17, 100), ProgramEnded);
  EXPECT_EQ(top_row_entry(), 85);
  EXPECT_EQ(highlighted_row(), 20);
  // Two steps up from 18 reach 16, still inside the window that starts at 2, so nothing scrolls.
  LoadScript({kKeyUp, kKeyUp});
  EXPECT_THROW(PickFromList(8, 3, 260, 17, 18), ProgramEnded);  // 18 on the bottom row, top 2
  EXPECT_EQ(top_row_entry(), 2);
  // The first 16 steps take the highlight from 18 to 2, the top row; the seventeenth has to scroll
  // to show entry 1.
  LoadScript(std::vector<KeyCode>(17, kKeyUp));
  EXPECT_THROW(PickFromList(8, 3, 260, 17, 18), ProgramEnded);
  EXPECT_EQ(top_row_entry(), 1);
  EXPECT_EQ(highlighted_row(), 4);

  // Entry 260 is the last, so Down leaves the highlight there and Enter returns it.
  LoadScript({kKeyDown, kKeyEnter});
  EXPECT_EQ(PickFromList(8, 3, 260, 17, 260), 260);
}

// An indexed catalogue of count entries " Name0001", " Name0002", ...,
// with texts given for the first ones.
class IndexedListTest : public ::testing::Test {
 protected:
  // The catalogue in use is shared by the whole program, so the built-in one is put back for tests
  // that count on its entries.
  void TearDown() override { UseBuiltInCatalogue(); }

  // Entries up to texts.size() take the given texts and the rest get numbered names, so a test can
  // place a few names at the head of a long list.
  static void Use(uint32_t count, const std::vector<std::string>& texts = {}, bool utf8 = false) {
    IndexedCatalogue catalogue;
    catalogue.host_name = "own.txt";
    catalogue.utf8 = utf8;
    for (uint32_t i = 1; i <= count; ++i) {
      // Just large enough for any uint32_t: 5 characters of " Name", up to 10 digits and the
      // closing zero. %04u sets a least width, so 100000 keeps all six digits.
      char text[16];
      std::snprintf(text, sizeof text, " Name%04u", i);
      catalogue.rows.push_back({i <= texts.size() ? texts[i - 1] : text, 4 * i, 40 * i});
    }
    // The new catalogue must be in use before FillCatalogue, which fills the MenuText that the
    // list and TopEntry read.
    UseIndexedCatalogue(std::move(catalogue));
    FillCatalogue();
  }

  // The entry on the list's top row.
  static uint32_t TopEntry() {
    // Goes up to CatalogueEntries, the count now in use, not the built-in catalogue's constant.
    for (uint32_t i = 1; i <= CatalogueEntries; ++i) {
      if (RowText(4, 8, 7 + MenuText[i].length()) == MenuText[i].str()) return i;
    }
    return 0;
  }
};

TEST_F(IndexedListTest, PagesAndJumpsToEitherEnd) {
  struct Case {
    const char* name;
    uint32_t count;
    uint32_t initial;
    std::vector<KeyCode> keys;  // Enter follows
    uint32_t chosen;
    uint32_t top;
  };
  // A page is 17 entries and moves highlight and window together: 3 goes to 20 and then 37, with
  // the top at 35, so the highlight stays on the third row. Past an end both are held: 4990 + 17
  // would be 5007, so the highlight stops at 5000 and the top at 5000 - 16 = 4984.
  const Case cases[] = {
      {"PgDn moves a page and keeps the row", 5000, 1, {kKeyPgDn}, 18, 18},
      {"PgDn twice", 5000, 3, {kKeyPgDn, kKeyPgDn}, 37, 35},
      {"PgDn then PgUp", 5000, 1, {kKeyPgDn, kKeyPgUp}, 1, 1},
      {"PgUp on the first page", 5000, 5, {kKeyPgUp}, 1, 1},
      {"Ctrl+PgDn: the last entry", 5000, 1, {kKeyCtrlPgDn}, 5000, 4984},
      {"PgDn near the end stops at the last", 5000, 4990, {kKeyPgDn}, 5000, 4984},
      {"Ctrl+PgDn, PgUp", 5000, 1, {kKeyCtrlPgDn, kKeyPgUp}, 4983, 4967},
      {"Ctrl+PgUp: the first entry", 5000, 2500, {kKeyCtrlPgUp}, 1, 1},
      {"17 entries do not scroll", 17, 1, {kKeyPgDn}, 17, 1},
      {"18 entries scroll by one", 18, 1, {kKeyPgDn}, 18, 2},
      {"one entry", 1, 1, {kKeyPgDn, kKeyCtrlPgDn, kKeyPgUp}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(c.count);
    std::vector<KeyCode> keys = c.keys;
    keys.push_back(kKeyEnter);
    StartScripted(keys);
    EXPECT_EQ(PickFromList(8, 3, c.count, 17, c.initial, ListKeys::kPagesAndTyping), c.chosen);
    EXPECT_EQ(TopEntry(), c.top);
    EXPECT_EQ(Clicks(), static_cast<int>(keys.size()));  // every key once: all are taken
    // The highlighted row follows from the two results: entry 5000 under top 4984 is on row 4 + 16
    // = 20.
    EXPECT_EQ(CellAttributeAt(8, 4 + static_cast<int>(c.chosen - c.top)), 0x3E);
  }
}

// The leading blank of a name is not part of what is typed. A first letter searches from the entry
// after the highlight and goes round the end; a further letter lengthens the text and may stay
// where it is. "BOB" from entry 1 goes to 3 with "b", stays there with "bo", and moves to 4 with
// "bob".
TEST_F(IndexedListTest, TypingMovesToTheNextEntryThatBeginsSo) {
  const std::vector<std::string> names = {" Ada Quill", " Adam Rell", " Bo Ek",   " bob Lane",
                                          " Cy Lu",     " Ada Quinn", " B. Orme", " Zed [Al Ro]"};
  struct Case {
    const char* name;
    uint32_t initial;
    std::vector<KeyCode> keys;  // Enter follows
    // An index into keys counted from zero. As 0 means no pause, one before the first key cannot
    // be asked for.
    size_t pause_before;        // a pause of a second before this key (0: none)
    uint32_t chosen;
    int clicks;
  };
  // In "b a" with a pause before the blank, "b" finds 3, the blank is refused because it would
  // begin a text, and "a" then begins one and finds 6: four keys with Enter, and one extra click.
  const Case cases[] = {
      {"a first letter looks after the highlight", 1, TypedKeys("b"), 0, 3, 2},
      {"in any letter case", 1, TypedKeys("BOB"), 0, 4, 4},
      {"a longer text may stay", 3, TypedKeys("bo"), 0, 4, 3},
      {"a blank is typed too", 1, TypedKeys("ada qui"), 0, 6, 8},
      {"so is a point", 1, TypedKeys("b."), 0, 7, 3},
      {"past the last, round to the first", 7, TypedKeys("ada quin"), 0, 6, 9},
      {"a pause begins a new text", 1, TypedKeys("bb"), 1, 4, 3},
      {"without the pause 'bb' begins no name", 1, TypedKeys("bb"), 0, 3, 4},
      {"no such name: a second click", 2, TypedKeys("x"), 0, 2, 3},
      {"a blank begins no text", 1, TypedKeys(" "), 0, 1, 3},
      {"nor after a pause", 1, TypedKeys("b a"), 1, 6, 5},
      {"another key ends the text", 1, {AsciiKey('b'), kKeyDown, AsciiKey('o')}, 0, 4, 5},
      {"the brackets of a pseudonym", 1, TypedKeys("zed ["), 0, 8, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(static_cast<uint32_t>(names.size()), names);
    std::vector<KeyCode> keys = c.keys;
    keys.push_back(kKeyEnter);
    StartScripted(keys);
    if (c.pause_before > 0) AtScriptKey(c.pause_before, [] { WaitMilliseconds(1000); });
    EXPECT_EQ(PickFromList(8, 3, static_cast<uint32_t>(names.size()), 17, c.initial,
                           ListKeys::kPagesAndTyping),
              c.chosen);
    EXPECT_EQ(Clicks(), c.clicks);
    // A refused key clicks a second time and rings the bell once.
    EXPECT_EQ(ScriptBells(), c.clicks - static_cast<int>(keys.size()));
  }
}

// UTF-8 names are measured and padded in display columns: every row of the
// box has its right side in the same column, a wide character takes two and a
// mark none, and a name written wider than an entry holds is cut between
// characters, a wide one that does not fit leaving a blank.
TEST_F(IndexedListTest, LaysOutUtf8NamesInColumns) {
  // One blank and 20 characters of two columns make 41, one more than the entry's 40.
  std::string wide = " ";
  for (int k = 0; k < 20; ++k) wide += "\u5218";  // 41 columns
  const std::vector<std::string> names = {
      " \u0421\u0442\u0430\u043D\u0438\u0441\u043B\u0430\u0432 \u041B\u0435\u043C",  // Станислав Лем
      " \u039D\u03AF\u03BA\u03BF\u03C2",                                           // Νίκος
      " \u0141ucja \u017B\u00F3\u0142w",                                              // Łucja Żółw
      " Karel \u010Capek",
      " \u5218\u6148\u6B23",                                   // 刘慈欣: six columns
      " Zoe\u0308 Quill",                                         // a combining diaeresis
      " " + std::string(39, 'a'),                                  // 40 columns: the width
      "x"};
  Use(static_cast<uint32_t>(names.size()), names, true);
  // Has to follow Use, which fills MenuText and would put "x" back here.
  MenuText[8] = wide;  // cut to 39 columns
  StartScripted({kKeyEsc});
  for (Cell& cell : VideoCells) cell = PcCell(0x17B2);
  EXPECT_EQ(PickFromList(8, 3, static_cast<uint32_t>(names.size()), 17, 1, ListKeys::kPagesAndTyping), 0u);

  EXPECT_EQ(RowText(3, 7, 48), "┌" + [] {
    std::string line;
    for (int k = 0; k < 40; ++k) line += "─";
    return line;
  }() + "┐");
  // The expected rows are 40 columns wide, whatever their length in bytes. In the last one, substr
  // skips the blank and takes 19 characters of 3 bytes; with the blank they fill 39 columns, and a
  // blank stands where half of the twentieth would have gone.
  const std::vector<std::string> shown = {
      " Станислав Лем                          ", " Νίκος                                  ",
      " Łucja Żółw                             ", " Karel Čapek                            ",
      " 刘慈欣                                 ", " Zoe\u0308 Quill                              ",
      " " + std::string(39, 'a'),                " " + wide.substr(1, 19 * 3) + " "};
  for (int r = 4; r <= 11; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(CellCharacter(7, r), 0xB3);   // │
    EXPECT_EQ(CellCharacter(48, r), 0xB3);  // in one column on every row
    EXPECT_EQ(RowText(r, 8, 47), shown[r - 4]);
    EXPECT_TRUE(SpanHasAttribute(r, 8, 47, r == 4 ? 0x3E : 0x70));
  }
  // Entry 5 is on row 8, and its text starts with a blank in column 8. Its first wide character
  // therefore takes column 9, which holds the code point, and column 10, which is marked as its
  // right half.
  EXPECT_EQ(VideoCells[ScreenCellIndex(9, 8)].code_point(), U'\u5218');
  EXPECT_TRUE(VideoCells[ScreenCellIndex(9, 8)].wide());
  EXPECT_TRUE(VideoCells[ScreenCellIndex(10, 8)].right_half());
}

// In a UTF-8 list any letter may be typed, with Unicode case folding; a
// code page 437 list takes no character beyond it, as ever.
TEST_F(IndexedListTest, TypingTakesAnyLetterWithUnicodeCaseFolding) {
  const std::vector<std::string> names = {
      " Ada Quill", " \u0141ucja Wr\u00F3bel", " \u0421\u0442\u0430\u043D\u0438\u0441\u043B\u0430\u0432 \u041B\u0435\u043C",
      " \u039D\u03AF\u03BA\u03BF\u03C2", " \u010Cestm\u00EDr", " \u00C9mile", " \u5218\u6148\u6B23",
      " Zoe\u0308 Quill"};
  // ASCII letters become ordinary keys and the others go through ScriptCharacter, so one text can
  // mix both.
  auto typed = [](std::u32string text) {
    std::vector<KeyCode> keys;
    for (char32_t c : text) keys.push_back(c < 0x80 ? AsciiKey(static_cast<char>(c)) : ScriptCharacter(c));
    return keys;
  };
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    bool utf8;
    uint32_t chosen;
    int bells;  // keys refused
  };
  // Each key searches by itself, which explains the bells. In "em" the plain e begins no name, nor
  // does what follows, so both ring. With U+0301 after the e, the e still rings, but the mark
  // completes é and finds entry 6, and m stays there. The letter that code page 437 lacks rings
  // nothing, as it does not arrive as a key at all.
  const Case cases[] = {
      {"a small Cyrillic letter finds a capital", typed(U"\u0441"), true, 3, 0},
      {"a Polish small l with stroke", typed(U"\u0142"), true, 2, 0},
      {"further letters in either case", typed(U"\u0421\u0422\u0430"), true, 3, 0},
      {"Greek, folded", typed(U"\u03BD\u038A\u039A"), true, 4, 0},
      {"a letter without its accent is another", typed(U"\u03BD\u03B9"), true, 4, 1},
      {"Czech", typed(U"\u010D"), true, 5, 0},
      {"an accented capital", typed(U"\u00E9m"), true, 6, 0},
      {"but not its letter alone", typed(U"em"), true, 1, 2},
      {"a precomposed letter finds one with a combining mark", typed(U"zo\u00EB"), true, 8, 0},
      {"and a combining mark one written whole", typed(U"e\u0301m"), true, 6, 1},
      {"Chinese", typed(U"\u5218"), true, 7, 0},
      {"ASCII as before", typed(U"ad"), true, 1, 0},
      {"no such name", typed(U"\u0436"), true, 1, 1},
      {"code page 437: no key for a letter it lacks", typed(U"\u0141"), false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(static_cast<uint32_t>(names.size()), names, c.utf8);
    std::vector<KeyCode> keys = c.keys;
    keys.push_back(kKeyEnter);
    StartScripted(keys);
    EXPECT_EQ(PickFromList(8, 3, static_cast<uint32_t>(names.size()), 17, 1, ListKeys::kPagesAndTyping),
              c.chosen);
    EXPECT_EQ(ScriptBells(), c.bells);
  }
  // The console is left taking today's keys.
  Use(static_cast<uint32_t>(names.size()), names, true);
  // The first Enter ends the list, which leaves Ł as the next key in the script. Reading it
  // directly must not give kKeyUnicode, or the list would have left its way of taking Unicode keys
  // turned on for later readers.
  StartScripted({kKeyEnter, ScriptCharacter(U'\u0141'), kKeyEnter});
  PickFromList(8, 3, static_cast<uint32_t>(names.size()), 17, 1, ListKeys::kPagesAndTyping);
  EXPECT_NE(BiosReadKey(), kKeyUnicode);
}

TEST_F(IndexedListTest, FindsANameDeepInALongList) {
  // The numbers have at least four digits, so the typed text leads through 9000, 9900, 9990 and
  // 9999 before the fifth 9 reaches 99999. The window then starts at 99999 - 16 = 99983, and entry
  // 100000 below it keeps the more-marker shown.
  Use(100000, {" Ada Quill"});
  StartScripted({AsciiKey('n'), AsciiKey('a'), AsciiKey('m'), AsciiKey('e'), AsciiKey('9'),
                 AsciiKey('9'), AsciiKey('9'), AsciiKey('9'), AsciiKey('9'), kKeyEnter});
  EXPECT_EQ(PickFromList(8, 3, 100000, 17, 1, ListKeys::kPagesAndTyping), 99999u);
  EXPECT_EQ(TopEntry(), 99983u);
  EXPECT_EQ(CellCharacter(8, 21), 0xAF);  // the more-marker
}

}  // namespace
}  // namespace tomeloom
