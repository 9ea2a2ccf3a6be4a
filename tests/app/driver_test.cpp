#include "app/driver.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/catalogue.h"
#include "app/catalogue_file.h"
#include "app/program.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/program_ended.h"
#include "platform/script_host.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

std::string SampleCatalogue() {
  const char* source = std::getenv("TOMELOOM_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(source ? source : "..") / "data" / "sf.txt", std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

struct ProgramRun {
  int exit_code;
  std::string final_line;
};

ProgramRun RunWithKeys(const std::vector<KeyCode>& keys) {
  LoadScript(keys);
  ProgramRun run;
  run.exit_code = RunProgram(ScriptHost(), RunDriver, &run.final_line);
  return run;
}

// The main menu's highlighted entry, 1-4, or 0 when none is shown highlighted.
int MainMenuHighlight() {
  for (int entry = 1; entry <= 4; ++entry) {
    if (CellAttributeAt(10, 6 + entry) == 0x3E) return entry;
  }
  return 0;
}

int AuthorMenuHighlightRow() {
  for (int r = 4; r <= 20; ++r) {
    if (CellAttributeAt(8, r) == 0x3E) return r;
  }
  return 0;
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Write("sf.txt", SampleCatalogue()); }
  void TearDown() override { UseBuiltInCatalogue(); }
  TempFolder folder_;
};

TEST(Driver, ReportsAMissingCatalogueWithoutDrawing) {
  TempFolder empty;
  ProgramRun run = RunWithKeys({kKeyEsc});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.final_line, "SF.TXT missing");
  EXPECT_EQ(RowText(3, 1, 16), "  SF.TXT missing");
  EXPECT_EQ(CursorRow(), 4);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorTopLine(), 11);  // the start-up shape is kept
  EXPECT_EQ(ScriptPresents(), 0);  // the terminal is never taken over
  EXPECT_TRUE(ScriptLeft());
}

TEST_F(DriverTest, PaintsTheTitleScreenUnderTheMainMenu) {
  ProgramRun run = RunWithKeys({});
  EXPECT_EQ(run.exit_code, kScriptExhausted);
  EXPECT_EQ(RowText(1, 1, static_cast<int>(std::strlen(kBanner))), kBanner);
  EXPECT_TRUE(SpanHasAttribute(1, 1, 80, 0x70));
  EXPECT_EQ(CellCharacter(80, 1), ' ');
  std::string shade;
  for (int i = 0; i < 50; ++i) shade += "▓";
  for (int r = 2; r <= 24; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(RowText(r, 31, 80), shade);
    EXPECT_TRUE(SpanHasAttribute(r, 31, 80, 0x17));
  }
  EXPECT_EQ(RowText(25, 1, 26), " Esc - quit to WIN95  :-) ");
  EXPECT_TRUE(SpanHasAttribute(25, 1, 80, 0x70));
  EXPECT_EQ(RowText(7, 9, 27), "│Authors names    │");
  EXPECT_EQ(MainMenuHighlight(), 1);
  EXPECT_FALSE(CursorVisible());
  EXPECT_LT(std::strlen(kBanner), 80u);
}

TEST_F(DriverTest, EndsOnEscOrQuitWithAClearedScreen) {
  for (const auto& keys : {std::vector<KeyCode>{kKeyEsc}, {kKeyDown, kKeyDown, kKeyDown, kKeyEnter}}) {
    ProgramRun run = RunWithKeys(keys);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.final_line, "");
    EXPECT_TRUE(SpanHasAttribute(1, 1, 80, 0x07));
    EXPECT_TRUE(SpanHasAttribute(25, 1, 80, 0x07));
    EXPECT_EQ(RowText(12), std::string(80, ' '));
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_TRUE(ScriptLeft());
  }
}

TEST_F(DriverTest, RefusesToSaveBeforeARecordWasShown) {
  ProgramRun run = RunWithKeys({kKeyDown, kKeyDown, kKeyEnter});
  EXPECT_EQ(run.exit_code, kScriptExhausted);
  EXPECT_EQ(Clicks(), 4);  // three keys and the refusal
  EXPECT_EQ(ScriptBells(), 1);
  EXPECT_EQ(MainMenuHighlight(), 1);
  EXPECT_FALSE(Driver.RecordShown);
  EXPECT_EQ(RowText(9, 10, 26), "Save last select ");  // no prompt
}

TEST_F(DriverTest, RemembersTheAuthorChoiceAcrossPasses) {
  const std::vector<KeyCode> pick_fifth = {kKeyEnter, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter, kKeyEsc};
  struct Case {
    const char* name;
    std::vector<KeyCode> then;  // after the viewer's Esc, ending in the author menu
    int highlighted_row;
  };
  const Case cases[] = {
      {"Authors names again", {kKeyEnter}, 8},
      {"Go top", {kKeyDown, kKeyEnter}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<KeyCode> keys = pick_fifth;
    keys.insert(keys.end(), c.then.begin(), c.then.end());
    ProgramRun run = RunWithKeys(keys);
    EXPECT_EQ(run.exit_code, kScriptExhausted);
    EXPECT_EQ(AuthorMenuHighlightRow(), c.highlighted_row);
    EXPECT_TRUE(Driver.RecordShown);
    EXPECT_EQ(RowText(25, 1, 45), " Esc - exit to menu     Enter - Author lists ");
  }
  // Esc in the author menu, then "Authors names": back at entry 1.
  ProgramRun run = RunWithKeys({kKeyEnter, kKeyDown, kKeyDown, kKeyEsc, kKeyEnter});
  EXPECT_EQ(run.exit_code, kScriptExhausted);
  EXPECT_EQ(AuthorMenuHighlightRow(), 4);
  EXPECT_FALSE(Driver.RecordShown);
}

TEST_F(DriverTest, EndsThroughTheFatalCheckWhenTheCatalogueGoesAway) {
  // The catalogue disappears while the main menu is up; the next pass ends the
  // program, whatever the choice, "Quit" included.
  for (KeyCode choice : {kKeyEnter, kKeyDown, kKeyEsc}) {
    SCOPED_TRACE(choice);
    folder_.Write("sf.txt", SampleCatalogue());
    LoadScript({choice, kKeyEnter, kKeyEnter, kKeyEnter});
    AtScriptKey(0, [this] { std::filesystem::remove(folder_.path() / "sf.txt"); });
    ProgramRun run;
    run.exit_code = RunProgram(ScriptHost(), RunDriver, &run.final_line);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.final_line.substr(0, 22), "Runtime error 002 at 0");
    EXPECT_EQ(run.final_line.size(), 31u);
    EXPECT_TRUE(ScriptLeft());
  }
}

// "$tmp.txt" is replaced by every record shown, so a catalogue under that
// name, or one that a link leads to, would be lost to its first record: it is
// refused before anything is read or drawn, and keeps its bytes.
TEST_F(DriverTest, RefusesACatalogueThatTheFirstRecordWouldReplace) {
  const std::string sample = SampleCatalogue();
  folder_.Write("$tmp.txt", sample);
  std::filesystem::create_symlink("$tmp.txt", folder_.path() / "link.txt");
  for (const char* name : {"$tmp.txt", "./$tmp.txt", "link.txt"}) {
    SCOPED_TRACE(name);
    CatalogueRequest request;
    request.file = name;
    testing::internal::CaptureStderr();
    EXPECT_EQ(PrepareCatalogue(request), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("tomeloom: '") + name +
                  "' is $tmp.txt, which each record shown replaces; give the catalogue another name\n");
    request.check_only = true;  // a check writes nothing
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    PrepareCatalogue(request);
    const std::string told = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
    EXPECT_EQ(told.find("each record shown replaces"), std::string::npos) << told;
    EXPECT_NE(told.find(" records in code page 437; "), std::string::npos) << told;
  }
  // sf.txt as a link to "$tmp.txt": the program ends before its first screen.
  std::filesystem::remove(folder_.path() / "sf.txt");
  std::filesystem::create_symlink("$tmp.txt", folder_.path() / "sf.txt");
  testing::internal::CaptureStderr();
  ProgramRun run = RunWithKeys({kKeyEnter, kKeyEnter});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tomeloom: sf.txt is $tmp.txt, which each record shown replaces; give the catalogue another name\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(ScriptPresents(), 0);
  EXPECT_EQ(folder_.Read("$tmp.txt"), sample);
}

// The final line names the catalogue escaped, as every message does.
TEST_F(DriverTest, NamesAVanishedCatalogueEscapedInTheFinalLine) {
  const std::string name = "own\x1B]2;OWNED\a.txt";
  folder_.Write(name, "MY OWN\nCATALOGUE\nAl Ro (b. 1950)\n   A Book\n\xFB\xFC\n");
  CatalogueRequest request;
  request.file = name.c_str();
  ASSERT_EQ(PrepareCatalogue(request), kRunOnCatalogue);
  std::filesystem::remove(folder_.path() / name);
  ProgramRun run = RunWithKeys({kKeyEnter});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.final_line, "tomeloom: cannot open own\\033]2;OWNED\\a.txt");
}

// A catalogue of one's own, in UTF-8 with LF line ends and 18 records: the
// program browses it in place of the sf.txt beside it, reads the last record
// from its offset and writes it as its own UTF-8 bytes with CR LF.
TEST_F(DriverTest, BrowsesACatalogueNamedOnTheCommandLine) {
  std::string own = "MY OWN CATALOGUE\nin UTF-8\n";
  for (int r = 1; r <= 17; ++r) {
    own += "\xC3\x85sa Gr\xC3\xB6ndahl" + std::to_string(r) + " (b. 1950)\n   A Book [1961]\n\xE2\x88\x9A\xE2\x81\xBF\n";
  }
  own += "Stanis\xC5\x82" "aw L\xC3\xA9m (1921-2006), Polish\n   \xD0\x81\xD0\xB6 [C] caf\xC3\xA9\n"
         "\xE2\x88\x9A\xE2\x81\xBF\n";
  folder_.Write("my catalogue.txt", own);
  CatalogueRequest request;
  request.file = "my catalogue.txt";
  ASSERT_EQ(PrepareCatalogue(request), kRunOnCatalogue);

  ProgramRun run = RunWithKeys({kKeyEnter, kKeyCtrlPgDn});
  EXPECT_EQ(run.exit_code, kScriptExhausted);
  EXPECT_EQ(RowText(4, 8, 22), " \u00C5sa Gr\u00F6ndahl2 ");
  EXPECT_EQ(RowText(20, 8, 22), " Stanis\u0142aw L\u00E9m ");
  EXPECT_EQ(AuthorMenuHighlightRow(), 20);
  EXPECT_EQ(CellCharacter(8, 21), 0xAF);  // more entries than rows

  run = RunWithKeys({kKeyEnter, kKeyCtrlPgDn, kKeyEnter});
  EXPECT_EQ(RowText(2, 8, 22), " Stanis\u0142aw L\u00E9m ");
  EXPECT_EQ(folder_.Read("$tmp.txt"),
            "Stanis\xC5\x82" "aw L\xC3\xA9m (1921-2006), Polish\r\n"
            "   \xD0\x81\xD0\xB6 [\xFF\x1D" "C\xFF\x1E] caf\xC3\xA9\r\n"
            "\xFF\x1C[End of record]\r\n");

  // Gone while the main menu is up: the next pass ends as for sf.txt.
  LoadScript({kKeyEnter, kKeyEnter});
  AtScriptKey(0, [this] { std::filesystem::remove(folder_.path() / "my catalogue.txt"); });
  std::string final_line;
  EXPECT_EQ(RunProgram(ScriptHost(), RunDriver, &final_line), 2);
  EXPECT_EQ(final_line.substr(0, 22), "Runtime error 002 at 0");
}

}  // namespace
}  // namespace tomeloom
