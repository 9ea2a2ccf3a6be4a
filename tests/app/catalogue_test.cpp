/*
 * Checks that the shared menu texts and start lines match the catalogue table, even after they
 * were overwritten, padded by a menu or resized for another catalogue. The expected rows come from
 * the tab-separated data file, read at run time and compared entry by entry. The arrays outlive
 * each test, so a test fills them before it relies on them, and the one that switches catalogues
 * switches back at its end.
 */
#include "app/catalogue.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/keys.h"
#include "support/screen.h"
#include "widgets/list_menu.h"

namespace tomeloom {
namespace {

// The rows of data/catalogue.tsv as (text, start line): what the compiled
// table must hold.
std::vector<std::pair<std::string, int>> TableFileRows() {
  // Without the variable, the path is taken from the parent of the working directory. A file that
  // cannot be opened gives no rows, which the size check then reports.
  const char* source = std::getenv("TOMELOOM_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(source ? source : "..") / "data" / "catalogue.tsv");
  std::vector<std::pair<std::string, int>> rows;
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    rows.emplace_back(line.substr(0, tab), std::stoi(line.substr(tab + 1)));
  }
  return rows;
}

void ExpectArraysHoldTheTable(const std::vector<std::pair<std::string, int>>& rows) {
  // Stops this helper before rows is indexed out of range; the calling test itself carries on.
  ASSERT_EQ(rows.size(), static_cast<size_t>(kCatalogueEntries));
  // Entries count from 1 and rows from 0, so entry 1 is compared with rows[0].
  for (int i = 1; i <= kCatalogueEntries; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(MenuText[i].str(), rows[i - 1].first);
    EXPECT_EQ(StartLine[i], rows[i - 1].second);
  }
}

TEST(FillCatalogue, WritesEveryEntryFromTheTable) {
  FillCatalogue();
  ExpectArraysHoldTheTable(TableFileRows());
  EXPECT_EQ(StartLine[1], 4);
  EXPECT_EQ(StartLine[kCatalogueEntries], 14428);
}

TEST(FillCatalogue, PutsTheFirstRowBackOverTheMainMenusTexts) {
  const char* const main_menu[] = {"Authors names", "Go top ", "Save last select ", "Quit"};
  for (int i = 1; i <= 4; ++i) MenuText[i] = main_menu[i - 1];
  StartLine[1] = 0;
  FillCatalogue();
  const auto rows = TableFileRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(MenuText[1].str(), rows[0].first);
  EXPECT_EQ(StartLine[1], rows[0].second);
  ExpectArraysHoldTheTable(rows);
}

TEST(FillCatalogue, EveryEntryKeepsAtMostFortyBytes) {
  FillCatalogue();
  for (int i = 0; i <= kCatalogueEntries; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(MenuText[i].length(), 38);
  }
  // An entry written keeps at most forty bytes, or forty columns of UTF-8.
  MenuText[7] = std::string(45, 'x');
  EXPECT_EQ(MenuText[7].length(), kMenuTextMax);
  MenuText[7] = " A text that is longer than the forty-byte entry";
  EXPECT_EQ(MenuText[7].str(), " A text that is longer than the forty-by");
  TextList wide;
  wide.Add(" x");
  MenuText.Fill(&wide, RowCode::kUtf8);
  MenuText[1] = " \u5F20\u4E09\u674E\u56DB\u738B\u4E94\u8D75\u516D\u5F20\u4E09\u674E\u56DB\u738B\u4E94"
                "\u8D75\u516D\u5F20\u4E09\u674E\u56DB";  // a blank and 20 wide characters
  // The blank takes one column and each wide character two: 1 + 19 * 2 = 39. The twentieth would
  // reach 41, past forty, so it is dropped whole, though the 58 bytes kept exceed forty.
  EXPECT_EQ(MenuText.Columns(1), 39);
  EXPECT_EQ(MenuText[1].length(), 1u + 19 * 3);
  FillCatalogue();
}

TEST(FillCatalogue, RestoresEntriesTheAuthorMenuPadded) {
  StartScripted({kKeyDown, kKeyEsc});
  FillCatalogue();
  // Esc gives 0, which no entry has as its number.
  ASSERT_EQ(PickFromList(8, 3, kCatalogueEntries, 17, 1), 0);
  // The menu leaves every entry padded to the longest text, 38 bytes.
  for (int i = 1; i <= kCatalogueEntries; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(MenuText[i].length(), 38);
  }
  FillCatalogue();
  ExpectArraysHoldTheTable(TableFileRows());
}

TEST(UseIndexedCatalogue, SizesTheArraysAndFillCatalogueWritesItsRows) {
  for (uint32_t count : {1u, 3u, 5000u}) {
    SCOPED_TRACE(count);
    IndexedCatalogue catalogue;
    catalogue.host_name = "own.txt";
    for (uint32_t i = 1; i <= count; ++i) {
      // Start lines above 65535 show that they are not cut to 16 bits.
      catalogue.rows.push_back({" Entry " + std::to_string(i), 70000u + i, 1000u * i});
    }
    UseIndexedCatalogue(catalogue);
    EXPECT_EQ(CatalogueEntries, count);
    ASSERT_GE(MenuText.size(), 5u);  // the main menu's four entries always fit
    for (int i = 1; i <= 4; ++i) MenuText[i] = "Quit";
    FillCatalogue();
    EXPECT_EQ(MenuText[1].str(), " Entry 1");
    EXPECT_EQ(MenuText[count].str(), " Entry " + std::to_string(count));
    EXPECT_EQ(StartLine[count], 70000u + count);
    EXPECT_EQ(RecordOffset[count], 1000u * count);
  }
  // Later tests expect the built-in table, and the arrays must be filled again after the switch.
  UseBuiltInCatalogue();
  EXPECT_TRUE(CatalogueInUse().host_name.empty());
  EXPECT_TRUE(RecordOffset.empty());
  FillCatalogue();
  ExpectArraysHoldTheTable(TableFileRows());
}

}  // namespace
}  // namespace tomeloom
