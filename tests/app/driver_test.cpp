#include "app/driver.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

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

// A catalogue of these authors' records, each a heading and a book line;
// more_of_the_first makes the first book line longer, so that every later
// record starts further on.
std::string OwnCatalogue(const std::vector<int>& authors, size_t more_of_the_first = 0) {
  std::string text = "MY CATALOGUE\nheader\n";
  for (int n : authors) {
    text += "Author" + std::to_string(n) + " Quill (b. 1900)\n   Book of " + std::to_string(n);
    if (n == authors.front()) text += std::string(more_of_the_first, '.');
    text += "\n\xFB\xFC\n";
  }
  return text;
}

std::string RecordOf(int n) {
  return "Author" + std::to_string(n) + " Quill (b. 1900)\r\n   Book of " + std::to_string(n) + "\r\n" +
         "\xFF\x1C[End of record]\r\n";
}

// Whatever takes the catalogue's name while the main menu is up, the next
// pass opens it without waiting and takes only a regular file: a FIFO would
// wait in the open for a writer, a link to /dev/zero give one endless line.
TEST_F(DriverTest, EndsAsForAMissingCatalogueWhenItIsNoLongerARegularFile) {
  struct Case {
    const char* name;
    void (*put)(const std::filesystem::path& at);
  };
  const Case cases[] = {
      {"a FIFO", [](const std::filesystem::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/zero", at); }},
      {"a folder", [](const std::filesystem::path& at) { std::filesystem::create_directory(at); }},
  };
  for (bool own : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (own ? ", in place of a catalogue of one's own" : ", in place of sf.txt"));
      const std::string name = own ? "own.txt" : "sf.txt";
      folder_.Write("sf.txt", SampleCatalogue());
      if (own) {
        folder_.Write(name, OwnCatalogue({1, 2, 3}));
        CatalogueRequest request;
        request.file = "own.txt";
        ASSERT_EQ(PrepareCatalogue(request), kRunOnCatalogue);
      }
      LoadScript({kKeyEnter, kKeyEnter, kKeyEnter});
      const std::filesystem::path at = folder_.path() / name;
      AtScriptKey(0, [&] {
        std::filesystem::remove(at);
        c.put(at);
      });
      std::string final_line;
      EXPECT_EQ(RunProgram(ScriptHost(), RunDriver, &final_line), 5);
      EXPECT_EQ(final_line.substr(0, 26), "Runtime error 005 at 0001:");
      std::filesystem::remove_all(at);
      UseBuiltInCatalogue();
    }
  }
  // At start-up sf.txt is missing then.
  std::filesystem::remove(folder_.path() / "sf.txt");
  ASSERT_EQ(mkfifo((folder_.path() / "sf.txt").c_str(), 0600), 0);
  ProgramRun run = RunWithKeys({kKeyEsc});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.final_line, "SF.TXT missing");
}

// The file changes while the program runs: the next pick notices it (device,
// inode, size, modification time), indexes the file again and shows the
// chosen entry's own record, the highlight following the entry.
TEST_F(DriverTest, IndexesACatalogueOfOnesOwnAgainWhenItChanges) {
  const std::vector<KeyCode> pick_second = {kKeyEnter, kKeyDown, kKeyEnter};
  struct Case {
    const char* name;
    std::string now;       // what the file holds from the change on
    bool new_file;         // another file renamed over the name, or the same one written again
    size_t changed_at;     // before this key of pick_second and then
    std::vector<KeyCode> then;
    std::string record;    // what $tmp.txt holds, empty for none
    int highlighted_row;   // in the author menu at the end, 0 for none shown
    std::string help_row;  // row 25's start at the end
  };
  const std::string viewer_help = " Down/Up";
  const Case cases[] = {
      {"a line grows before the chosen record", OwnCatalogue({1, 2, 3, 4, 5}, 40), false, 2, {}, RecordOf(2), 0,
       viewer_help},
      {"a record put in before it: the highlight follows", OwnCatalogue({0, 1, 2, 3, 4, 5}), false, 2,
       {kKeyEsc, kKeyEnter}, RecordOf(2), 6, " Esc - exit"},
      {"a new file put in its place", OwnCatalogue({9, 1, 2, 3}), true, 2, {}, RecordOf(2), 0, viewer_help},
      {"changed before the menu opens: its new entries", OwnCatalogue({7, 8, 9}), false, 0, {}, RecordOf(8), 0,
       viewer_help},
      {"the entry gone: a message, the highlight near its place", OwnCatalogue({1, 3, 4, 5}), false, 2,
       {AsciiKey('x'), kKeyEnter}, "", 5, " Esc - exit"},
      {"the entry gone, the menu shorter", OwnCatalogue({1}), false, 2, {}, "",
       0, " The catalogue has changed, and that entry is no longer in it. Press a key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.Write("own.txt", OwnCatalogue({1, 2, 3, 4, 5}));
    std::filesystem::remove(folder_.path() / "$tmp.txt");
    CatalogueRequest request;
    request.file = "own.txt";
    ASSERT_EQ(PrepareCatalogue(request), kRunOnCatalogue);
    std::vector<KeyCode> keys = pick_second;
    keys.insert(keys.end(), c.then.begin(), c.then.end());
    LoadScript(keys);
    AtScriptKey(c.changed_at, [&] {
      if (c.new_file) {
        folder_.Write("new.txt", c.now);
        std::filesystem::rename(folder_.path() / "new.txt", folder_.path() / "own.txt");
      } else {
        folder_.Write("own.txt", c.now);
      }
    });
    ProgramRun run;
    run.exit_code = RunProgram(ScriptHost(), RunDriver, &run.final_line);
    EXPECT_EQ(run.exit_code, kScriptExhausted);
    EXPECT_EQ(folder_.Exists("$tmp.txt") ? folder_.Read("$tmp.txt") : "", c.record);
    if (c.highlighted_row != 0) {
      EXPECT_EQ(AuthorMenuHighlightRow(), c.highlighted_row);
    }
    EXPECT_EQ(RowText(25, 1, static_cast<int>(c.help_row.size())), c.help_row);
    UseBuiltInCatalogue();
  }
}

// Indexing it again finds errors: the program ends as a start on the file
// would, the errors with their lines on standard error.
TEST_F(DriverTest, EndsAsAtStartWhenTheChangedCatalogueHasErrors) {
  folder_.Write("own.txt", OwnCatalogue({1, 2, 3}));
  CatalogueRequest request;
  request.file = "own.txt";
  ASSERT_EQ(PrepareCatalogue(request), kRunOnCatalogue);
  LoadScript({kKeyEnter, kKeyEnter});
  AtScriptKey(1, [this] { folder_.Write("own.txt", OwnCatalogue({1, 2, 3}) + "Author4 Quill\n   no end\n"); });
  testing::internal::CaptureStderr();
  std::string final_line;
  EXPECT_EQ(RunProgram(ScriptHost(), RunDriver, &final_line), 1);
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(final_line, "");
  EXPECT_NE(told.find("error: "), std::string::npos) << told;
  EXPECT_NE(told.find("line 12"), std::string::npos) << told;
  EXPECT_NE(told.find("tomeloom: own.txt changed while it was browsed and now has 1 error(s), so it cannot be "
                      "browsed\n"),
            std::string::npos)
      << told;
  EXPECT_TRUE(ScriptLeft());
  EXPECT_FALSE(folder_.Exists("$tmp.txt"));
}

}  // namespace
}  // namespace tomeloom
