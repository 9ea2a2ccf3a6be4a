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

void MainMenuTexts() {
  FillCatalogue();
  const char* texts[] = {"Authors names", "Go top ", "Save last select ", "Quit"};
  for (int i = 0; i < 4; ++i) MenuText[i + 1] = texts[i];
}

TEST(PickFromList, DrawsTheMainMenuFramedAndShadowed) {
  MainMenuTexts();
  StartScripted({kKeyEnter});
  for (uint16_t& cell : VideoCells) cell = 0x17B2;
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

TEST(PickFromList, ScrollsTheAuthorMenu) {
  FillCatalogue();
  StartScripted({});
  auto top_row_entry = [] {
    for (int i = 1; i <= kCatalogueEntries; ++i) {
      if (RowText(4, 8, 7 + MenuText[i].length()) == MenuText[i].str()) return i;
    }
    return 0;
  };
  auto highlighted_row = [] {
    for (int r = 4; r <= 20; ++r) {
      if (CellAttributeAt(8, r) == 0x3E) return r;
    }
    return 0;
  };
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
  LoadScript({kKeyUp, kKeyUp});
  EXPECT_THROW(PickFromList(8, 3, 260, 17, 18), ProgramEnded);  // 18 on the bottom row, top 2
  EXPECT_EQ(top_row_entry(), 2);
  LoadScript(std::vector<KeyCode>(17, kKeyUp));
  EXPECT_THROW(PickFromList(8, 3, 260, 17, 18), ProgramEnded);
  EXPECT_EQ(top_row_entry(), 1);
  EXPECT_EQ(highlighted_row(), 4);

  LoadScript({kKeyDown, kKeyEnter});
  EXPECT_EQ(PickFromList(8, 3, 260, 17, 260), 260);
}

}  // namespace
}  // namespace tomeloom
