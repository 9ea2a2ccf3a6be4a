/*
 * Runs the viewer and its pager on a scripted keyboard and reads the result back from the screen.
 * Page does the usual round: it writes a file, draws a help line, loads the keys with a closing
 * Esc, runs ViewFile and gives the number of keys left unread. Callbacks tied to a key's index see
 * the screen, resize it or change the file while the viewer runs. Tests that need a new size,
 * growing input or a prompt left open do the same steps themselves, with StartScripted first, then
 * LoadScript, then the callbacks, then ViewFile. Row captures and the layout counter are globals
 * that the runs set afresh.
 */
#include "viewer/pager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/keys.h"
#include "platform/program_ended.h"
#include "platform/script_host.h"
#include "screen/direct_write.h"
#include "support/screen.h"
#include "viewer/regex_search.h"
#include "viewer/text_search.h"
#include "viewer/viewer_buffer.h"

namespace tomeloom {
namespace {

constexpr int kLeft = 2, kRight = 79, kTop = 3, kBottom = 23, kHelpRow = 25;
// Background 1 (blue) under foreground 14. Marks depends on the blue: a cell with another
// background counts as marked.
constexpr CellAttribute kText = 0x1E;
// Ten characters and 70 blanks fill the 80 columns, so comparing the row with this string also
// catches remains of a longer message.
const std::string kHelp = std::string(" help line") + std::string(70, ' ');

// Joins typed text and single keys into one script in the order given; tests count indexes such as
// capture_at and resize_at in this joined list.
std::vector<KeyCode> Keys(std::initializer_list<std::vector<KeyCode>> parts) {
  std::vector<KeyCode> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}
std::vector<KeyCode> T(std::string_view text) { return TypedKeys(text); }
const std::vector<KeyCode> kEnter = {kKeyEnter};

struct Options {
  bool pager = true;
  bool typed_ahead = false;  // every key waits in the keyboard from the start
  PagerStart start;
  EncodingChoice encoding = EncodingChoice::kCp437;
  // The index counts in the script with Page's closing Esc at its end. The capture runs as that
  // key comes, before the viewer acts on it, so it shows the effect of the keys before.
  int capture_at = -1;  // the key before which top_row_at_end is taken; -1 for the last
};

// The viewer alone, without the pager's keys.
Options ViewerAlone() {
  Options options;
  options.pager = false;
  return options;
}

Options StartingWith(PagerStart start) {
  Options options;
  options.start = std::move(start);
  return options;
}

PagerStart CaseRule(SearchCase rule) {
  PagerStart start;
  start.search_case = rule;
  return start;
}

PagerStart Searching(std::string text) {
  PagerStart start;
  start.search = std::move(text);
  return start;
}

// Row 25 as it was when the last key came.
std::string help_row_at_end;
// The window's top row when the key capture_at came.
std::string top_row_at_end;

// Shows bytes in the system's window below a help line on row 25, presses
// keys and then Esc; gives how many keys were left unread.
size_t Page(const std::string& bytes, std::vector<KeyCode> keys, Options options = {}) {
  TempFolder folder;
  folder.Write("shown.txt", bytes);
  // The Esc ends the viewer when the keys of the test have not. If q has ended it earlier, the Esc
  // stays unread and is counted in the result.
  keys.push_back(kKeyEsc);
  StartScripted({});
  WriteAt(1, kHelpRow, ShortString(kHelp), 0x70);
  LoadScript(keys, options.typed_ahead);
  // Cleared so that a run which quits before the capture key leaves these empty, not holding the
  // rows of the case before.
  help_row_at_end.clear();
  top_row_at_end.clear();
  const size_t last = keys.size() - 1;
  const size_t capture_at = options.capture_at < 0 ? last : static_cast<size_t>(options.capture_at);
  // Row 25 has to be read as the last key comes: a message goes away with the next key, so after
  // ViewFile returns the help line is back and the message can no longer be checked.
  AtScriptKey(last, [capture_at, last] {
    help_row_at_end = RowText(kHelpRow);
    if (capture_at == last) top_row_at_end = RowText(kTop, kLeft, kRight);
  });
  if (capture_at != last) AtScriptKey(capture_at, [] { top_row_at_end = RowText(kTop, kLeft, kRight); });
  // Without a pager ViewFile gets a null pointer and runs as the plain record viewer, which is how
  // tests show that a key belongs to the pager.
  ViewFile(kLeft, kRight, kTop, kBottom, kText, ShortString("shown.txt"), options.pager ? StartPager(nullptr, nullptr, options.start) : nullptr,
           options.encoding);
  return ScriptKeysLeft();
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string Row(int row) { return Trimmed(RowText(row, kLeft, kRight)); }
std::string TopRow() { return Row(kTop); }

// '#' where a cell of the row shows reversed colours: no longer on blue.
std::string Marks(int row) {
  std::string marks;
  // A mark swaps the colours and leaves the top bit out: 0x1E becomes 0x61, whose bits 4 to 6 hold
  // 6 and not 1, so the cell gives '#'. Trailing blanks are trimmed, so a row without marks
  // compares equal to an empty string.
  for (int column = kLeft; column <= kRight; ++column) {
    marks += (CellAttributeAt(column, row) >> 4 & 7) != 1 ? '#' : ' ';
  }
  return Trimmed(marks);
}

// "line 1" ... "line n", with words after some of them.
std::string Lines(int n, const std::vector<std::pair<int, std::string>>& words = {}) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    out += "line " + std::to_string(i);
    for (const auto& [line, word] : words) {
      if (line == i) out += " " + word;
    }
    out += "\r\n";
  }
  return out;
}

TEST(Pager, TakesLessKeysBesideTheViewersOwn) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    std::string top;         // with the pager
    size_t keys_left;        // with the pager: q leaves the rest unread
    std::string plain_top;   // the record viewer alone ignores them
  };
  const KeyCode j = AsciiKey('j'), k = AsciiKey('k'), space = AsciiKey(' '), b = AsciiKey('b');
  // Down and PgDn go from 1 to 2 and then on 21 rows to 23, with or without the pager. After q two
  // keys stay unread, the j behind it and the closing Esc.
  const Case cases[] = {
      {"j", {j}, "line 2", 0, "line 1"},
      {"k after two j", {j, j, k}, "line 2", 0, "line 1"},
      {"space", {space}, "line 22", 0, "line 1"},
      {"b after two spaces", {space, space, b}, "line 22", 0, "line 1"},
      {"G", {AsciiKey('G')}, "line 80", 0, "line 1"},
      {"g after G", {AsciiKey('G'), AsciiKey('g')}, "line 1", 0, "line 1"},
      {"q quits", {AsciiKey('q'), j}, "line 1", 2, "line 1"},
      {"other characters and Alt+J do nothing", {AsciiKey('x'), AsciiKey('J'), 0x2400}, "line 1", 0, "line 1"},
      {"the viewer's own keys", {kKeyDown, kKeyPgDn}, "line 23", 0, "line 23"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Page(Lines(100), c.keys), c.keys_left);
    EXPECT_EQ(TopRow(), c.top);
    // The same keys again without the pager. The result 0 matters for q: the plain viewer must
    // read past it to the closing Esc.
    EXPECT_EQ(Page(Lines(100), c.keys, ViewerAlone()), 0u);
    EXPECT_EQ(TopRow(), c.plain_top);
  }
}

// Ctrl+letter as a terminal gives it: the letter's scan code, the control byte.
KeyCode Ctrl(char letter) { return static_cast<KeyCode>((AsciiKey(letter) & 0xFF00) | (letter - 'a' + 1)); }

// A page has 21 rows; of 100 lines the last page starts at line 80. Lines
// 1 to 9 take 8 bytes, 10 to 99 take 9, line 100 ten: 892 bytes in all.
TEST(Pager, CountsMovesAndMarksAsLessTakesThem) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    std::string top;
    // Two for the keys that quit: the j typed after them and the Esc that Page adds. A quitting
    // key that was ignored would give 0.
    size_t keys_left = 0;
  };
  const std::vector<KeyCode> space = {AsciiKey(' ')}, esc = {kKeyEsc};
  const Case cases[] = {
      {"5j", T("5j"), "line 6"},
      {"5j then 2k", T("5j2k"), "line 4"},
      {"a count of a page or more", T("50j"), "line 51"},
      {"lines stop at the last page", T("1000j"), "line 80"},
      {"and at the start", T("G1000k"), "line 1"},
      {"the other line keys down",
       Keys({T("2e"), {Ctrl('e')}, T("2"), {Ctrl('n')}, {Ctrl('j')}, T("3"), {kKeyEnter}, T("2"), {kKeyDown}}),
       "line 12"},
      {"and up", Keys({T("20j2y"), {Ctrl('y')}, T("2"), {Ctrl('p')}, {Ctrl('k')}, T("3"), {kKeyUp}}), "line 12"},
      {"3f is three lines", T("3f"), "line 4"},
      {"10 space", Keys({T("10"), space}), "line 11"},
      {"f, Ctrl+F and Ctrl+V are pages", Keys({T("f"), {Ctrl('f')}, {Ctrl('v')}}), "line 64"},
      {"b and Ctrl+B", Keys({T("ff"), {Ctrl('b')}, T("b")}), "line 1"},
      {"3 PgDn, 2 PgUp", Keys({T("3"), {kKeyPgDn}, T("2"), {kKeyPgUp}}), "line 2"},
      {"d is half a page", T("d"), "line 11"},
      {"Ctrl+D and Ctrl+U", Keys({{Ctrl('d'), Ctrl('d'), Ctrl('u')}}), "line 11"},
      {"12d, and d keeps 12", T("12dd"), "line 25"},
      {"12d then u", T("12du"), "line 1"},
      {"u's count is d's too", T("30d3ud"), "line 31"},
      {"40g", T("40g"), "line 40"},
      {"40< and 30>", T("40<30>"), "line 30"},
      {"40G", T("40G"), "line 40"},
      {"a line past the end is the end", T("200g"), "line 80"},
      {"0g is the start", T("10j0g"), "line 1"},
      {"g alone the start, G the end", T("Gg"), "line 1"},
      {"G", T("G"), "line 80"},
      {"50%", T("50%"), "line 51"},
      {"50p", T("50p"), "line 51"},
      {"25.5%", T("25.5%"), "line 27"},
      {"% alone is the start", T("10j%"), "line 1"},
      {"100% is the end", T("100%"), "line 80"},
      {"Esc forgets a count and does not quit", Keys({T("5"), esc, T("j")}), "line 2"},
      {"a key that is no command forgets it", T("5xj"), "line 2"},
      {"a mark", T("10jmaG'a"), "line 11"},
      {"capital marks", T("10jmA20jmaG'A"), "line 11"},
      {"a mark not set", T("10j'b"), "line 11"},
      {"'' is where the last jump came from", T("10j40g''"), "line 11"},
      {"and back again", T("10j40g''''"), "line 40"},
      {"a search is a jump", Keys({T("5j/line 60"), kEnter, T("''")}), "line 6"},
      {"'$ and '^", T("10j'$'^"), "line 1"},
      {"'$", T("10j'$"), "line 80"},
      {"Esc leaves m and '", Keys({T("m"), esc, T("'"), esc, T("j")}), "line 2"},
      {"q quits", T("qj"), "line 1", 2},
      {"Q quits", T("Qj"), "line 1", 2},
      {"ZZ quits", T("ZZj"), "line 1", 2},
      {"Z and another key is that key", T("Zj"), "line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Page(Lines(100), c.keys), c.keys_left);
    EXPECT_EQ(TopRow(), c.top);
  }
  // The table checks just the top row, so this run is repeated for its message, read as the
  // closing Esc comes.
  Page(Lines(100), T("10j'b"));
  EXPECT_EQ(Trimmed(help_row_at_end), " Mark not set");
  // The record viewer has none of them.
  Page(Lines(100), T("5j12d40gG50%"), ViewerAlone());
  EXPECT_EQ(TopRow(), "line 1");
}

TEST(Pager, PerCentLandsOnTheStartOfTheLineThatHoldsTheByte) {
  // One long line in the middle: 50% falls inside it.
  const std::string bytes = Lines(10) + std::string(500, 'x') + "\n" + Lines(10);
  // The file has 81 + 501 + 81 = 663 bytes, so 50% is byte 331, well inside the long line. The
  // page must begin at that line's start, not at the byte itself.
  Page(bytes, T("50%"));
  EXPECT_EQ(TopRow(), std::string(78, 'x'));
  Page(bytes, T("0%"));
  EXPECT_EQ(TopRow(), "line 1");
}

TEST(Pager, HShowsTheKeysInTheViewerAndQComesBackWhereTheFileWas) {
  const std::string title = "The keys of tomeloom-view";
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    std::string top;  // at the last of the keys
    bool ends_in_help;
  };
  const Case cases[] = {
      {"h", T("10jh"), title, true},
      {"H", T("10jH"), title, true},
      {"the help moves with the usual keys", T("10jh3j"), "below (5j", true},
      {"a search in it", Keys({T("10jh/Ctrl\\+Z"), kEnter}), "  Ctrl+Z", true},
      {"q comes back", T("10jh5jq"), "line 11", false},
      {"Esc too", Keys({T("10jhG"), {kKeyEsc}}), "line 11", false},
      {"and the file's keys work again", T("10jhq5j"), "line 16", false},
      {"h in the help does nothing more", T("hhq"), "line 1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<KeyCode> keys = c.keys;
    Options options;
    // When the keys end inside the help, the top row is taken at an added Esc, whose index is the
    // old size of the list. That Esc leaves the help and Page's own then leaves the viewer.
    // Without the added one the script would run out before the viewer had ended.
    if (c.ends_in_help) {
      options.capture_at = static_cast<int>(keys.size());
      keys.push_back(kKeyEsc);
    }
    EXPECT_EQ(Page(Lines(100), keys, options), 0u);
    // Just the start is compared, so the expected text can be the first words of a longer help
    // row.
    EXPECT_EQ(Trimmed(top_row_at_end).substr(0, c.top.size()), c.top);
  }
  Options at_h;
  // Index 1 is the Esc after h, so the capture sees the help's first row; TopRow, read after the
  // run, must be the file's again.
  at_h.capture_at = 1;
  Page(Lines(100), {AsciiKey('h'), kKeyEsc}, at_h);
  EXPECT_EQ(Trimmed(top_row_at_end).substr(0, title.size()), title);
  EXPECT_EQ(TopRow(), "line 1");
  Page(Lines(100), T("h"), ViewerAlone());
  EXPECT_EQ(TopRow(), "line 1");
}

// An editor of the test's own: it records its arguments and writes the file
// anew under another name and renames it over, as many editors do, with
// line 11 changed.
struct Editor {
  TempFolder folder;
  std::string script;
  Editor() {
    script = (folder.path() / "editor.sh").string();
    // The first word is the +line and the second the file. The words are written one to a line,
    // which shows where the command was split. If the file does not exist the script stops there,
    // so a test can check the words alone.
    folder.Write("editor.sh",
                 "printf '%s\\n' \"$@\" > '" + (folder.path() / "args").string() + "'\n"
                 "[ -f \"$2\" ] || exit 0\n"
                 "sed 's/^line 11\\r$/edited 11/' \"$2\" > \"$2.new\" && mv \"$2.new\" \"$2\"\n");
  }
  std::string Args() const { return folder.Read("args"); }
};

TEST(Pager, VEditsTheFileAtTheTopLineAndShowsItReadAgain) {
  Editor editor;
  // VISUAL goes before EDITOR, so one set in the environment of the test run would hide the editor
  // set here.
  unsetenv("VISUAL");
  setenv("EDITOR", ("sh " + editor.script).c_str(), 1);
  PagerStart start;
  start.edit_name = "shown.txt";
  EXPECT_EQ(Page(Lines(100), T("10jv"), StartingWith(start)), 0u);
  // The script renames a new file over the old one. A descriptor opened before still reads the old
  // content, so the edited line can be on the screen just when the file was opened again by name.
  EXPECT_EQ(TopRow(), "edited 11");
  EXPECT_EQ(Row(kTop + 1), "line 12");
  EXPECT_EQ(editor.Args(), "+11\nshown.txt\n");

  // EDITOR is still set, so this also checks that VISUAL wins, with blanks around the command and
  // a tab inside it.
  setenv("VISUAL", ("  sh\t" + editor.script + " ").c_str(), 1);
  // No file of this name is written, so the script records its words and stops. The top line after
  // G is 80, hence +80.
  start.edit_name = "-shown.txt";
  Page(Lines(100), T("Gv"), StartingWith(start));
  EXPECT_EQ(editor.Args(), "+80\n./-shown.txt\n");
  unsetenv("VISUAL");

  setenv("EDITOR", "/nonexistent/editor -w", 1);
  start.edit_name = "shown.txt";
  EXPECT_EQ(Page(Lines(100), T("10jvj"), StartingWith(start)), 0u);
  EXPECT_EQ(TopRow(), "line 12");
  Page(Lines(100), T("v"), StartingWith(start));
  EXPECT_EQ(Trimmed(help_row_at_end), " Cannot run the editor /nonexistent/editor: No such file or directory");
  unsetenv("EDITOR");

  Page(Lines(100), T("10jv"));
  EXPECT_EQ(Trimmed(help_row_at_end), " Cannot edit standard input");
  EXPECT_EQ(TopRow(), "line 11");
}

TEST(Pager, RAndCapitalRAskForTheWholeScreenAndChangeNothingElse) {
  const KeyCode j = AsciiKey('j'), r = AsciiKey('r'), R = AsciiKey('R');
  EXPECT_EQ(Page(Lines(100), {j, r, R}), 0u);
  // One repaint for each of r and R. The number belongs to the last run: the viewer alone gives 0
  // after this 2.
  EXPECT_EQ(ScriptRepaints(), 2);
  EXPECT_EQ(TopRow(), "line 2");
  EXPECT_EQ(help_row_at_end, kHelp);
  EXPECT_EQ(Page(Lines(100), {r, R}, ViewerAlone()), 0u);
  EXPECT_EQ(ScriptRepaints(), 0);
}

// Beta, beta and BETA on a few lines of a hundred.
const std::string kWords = Lines(100, {{10, "Beta"}, {30, "beta BETA"}, {50, "Beta"}, {90, "beta"}});

// The rows of the page from its first, trimmed, down to the last that shows
// anything.
std::vector<std::string> PageRows() {
  std::vector<std::string> rows;
  for (int row = kTop; row <= kBottom; ++row) rows.push_back(Row(row));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  // With the blank rows at the foot dropped, a page where nothing matches gives an empty list.
  return rows;
}

std::vector<std::string> Numbered(std::initializer_list<int> numbers) {
  std::vector<std::string> rows;
  for (int n : numbers) rows.push_back("line " + std::to_string(n));
  return rows;
}

TEST(Pager, AFilterShowsOnlyTheLinesThatMatch) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    std::vector<std::string> rows;  // the page's first rows; all of them when shorter than the page
    std::string help_row;           // "" for the help line
    // True means the page must hold the named rows and no more. False compares as many rows as are
    // named, for pages where unfiltered lines follow.
    bool whole_page = true;
  };
  const std::vector<KeyCode> j = {AsciiKey('j')}, k = {AsciiKey('k')}, G = {AsciiKey('G')}, g = {AsciiKey('g')},
                             n = {AsciiKey('n')}, space = {AsciiKey(' ')}, b = {AsciiKey('b')};
  const std::vector<std::string> betas = {"line 10 Beta", "line 30 beta BETA", "line 50 Beta", "line 90 beta"};
  std::vector<std::string> no_zero;  // the lines without a 0, from the first
  for (int i = 1; i <= 100; ++i) {
    if (std::to_string(i).find('0') == std::string::npos) no_zero.push_back("line " + std::to_string(i));
  }
  // At most 21 rows, the height of a page, and fewer when the list ends first.
  auto no_zero_from = [&](size_t first) {
    return std::vector<std::string>(no_zero.begin() + static_cast<ptrdiff_t>(first),
                                    no_zero.begin() + static_cast<ptrdiff_t>(std::min(first + 21, no_zero.size())));
  };
  const Case cases[] = {
      {"a text, ignoring case", Keys({T("&beta"), kEnter}), betas, ""},
      {"a capital matches exactly", Keys({T("&Beta"), kEnter}), {"line 10 Beta", "line 50 Beta"}, ""},
      {"an expression", Keys({T("&B.ta"), kEnter}), {"line 10 Beta", "line 50 Beta"}, ""},
      {"an expression ignoring case", Keys({T("&^line [0-9]+ b"), kEnter}), betas, ""},
      {"&! the lines without a match", Keys({T("&!0"), kEnter}), no_zero_from(0), ""},
      {"& alone shows every line again, the first line kept", Keys({T("&beta"), kEnter, T("&"), kEnter}),
       {"line 10 Beta", "line 11", "line 12"}, "", false},
      {"nothing matches: said, the page blank", Keys({T("&zeta"), kEnter}), {}, " Nothing matches"},
      {"the filter stays: moves do nothing", Keys({T("&zeta"), kEnter, j, G}), {}, ""},
      {"and & alone ends it", Keys({T("&zeta"), kEnter, T("&"), kEnter}), Numbered({1, 2, 3}), "", false},
      {"a bad expression says why", Keys({T("&(beta"), kEnter}), Numbered({1, 2}), " Bad pattern: missing closing parenthesis (at character 6)", false},
      {"Esc leaves the prompt", Keys({T("&beta"), {kKeyEsc}}), Numbered({1, 2}), "", false},
      {"Down goes to the next line shown", Keys({T("&!0"), kEnter, j}), no_zero_from(1), ""},
      {"and Up back", Keys({T("&!0"), kEnter, j, j, j, k}), no_zero_from(2), ""},
      {"Down does nothing when the page reaches the end", Keys({T("&beta"), kEnter, j}), betas, ""},
      {"from the end: the lines before fill the page", Keys({G, T("&beta"), kEnter}), betas, ""},
      {"Up at the first line shown stays", Keys({T("&beta"), kEnter, k}), betas, ""},
      {"the end: the last page of lines shown", Keys({T("&!0"), kEnter, G}), no_zero_from(no_zero.size() - 21), ""},
      {"and the start", Keys({T("&!0"), kEnter, G, g}), no_zero_from(0), ""},
      {"following: the last page of lines shown", Keys({T("&!0"), kEnter, T("F"), {0}}),
       no_zero_from(no_zero.size() - 21), ""},
      {"a page on", Keys({T("&!0"), kEnter, space}), no_zero_from(21), ""},
      {"a count steps over lines shown", Keys({T("&!0"), kEnter, T("5j")}), no_zero_from(5), ""},
      {"and back", Keys({T("&!0"), kEnter, T("30j"), T("28k")}), no_zero_from(2), ""},
      {"line N, hidden: the next line shown", Keys({T("&!0"), kEnter, T("10g")}), no_zero_from(9), ""},
      {"the help and back: the filter stays", Keys({T("&!0"), kEnter, T("h"), T("q")}), no_zero_from(0), ""},
      {"and back", Keys({T("&!0"), kEnter, space, b}), no_zero_from(0), ""},
      {"a search passes over hidden lines", Keys({T("&!Beta"), kEnter, T("/beta"), kEnter}),
       {"line 30 beta BETA", "line 31", "line 32"}, "", false},
      {"and so does n", Keys({T("&!Beta"), kEnter, T("/beta"), kEnter, n}), {"line 90 beta", "line 91", "line 92"}, "", false},
      {"backward too", Keys({T("&!Beta"), kEnter, G, T("?beta"), kEnter, n}), {"line 30 beta BETA", "line 31", "line 32"}, "", false},
      {"a search finds nothing in hidden lines", Keys({T("&!Beta"), kEnter, T("/Beta"), kEnter}),
       Numbered({1, 2, 3}), " Not found", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Page(kWords, c.keys), 0u);
    std::vector<std::string> rows = PageRows();
    // The smaller of the two sizes, since resize would otherwise add empty rows to a page that
    // came out too short.
    if (!c.whole_page) rows.resize(std::min(rows.size(), c.rows.size()));
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(help_row_at_end, c.help_row.empty() ? kHelp : c.help_row + std::string(80 - c.help_row.size(), ' '));
  }
}

// git log --color=always: the filter and the expressions see the shown text.
// In a file of more than 30000 bytes a long line is shown in pieces of 300
// bytes; a piece never ends inside an escape sequence or an overstrike,
// which would show their bytes.
TEST(Pager, APieceOfALongLineKeepsEscapesAndOverstrikeWhole) {
  // The lines come to 31893 bytes, more than the 30000 from which a long line is cut in pieces.
  // Without this filler the tested line would stay in one row.
  const std::string filler = Lines(3000);  // some 30 KB
  struct Case {
    const char* name;
    std::string line;
    std::string second_row;  // where the line's second piece starts
  };
  // In the first case a cut at byte 300 would fall after three of the escape's five bytes. The
  // piece ends at 297 instead, and the next one shows "red" and 75 b. In the second it would part
  // X from its backspace, so the piece ends at 299 and the next shows one X and 77 b.
  const Case cases[] = {
      {"an SGR sequence at the cut", std::string(297, 'a') + "\x1B[31mred" + std::string(300, 'b'), "red" + std::string(75, 'b')},
      {"an overstrike at the cut", std::string(299, 'a') + "X\bX" + std::string(300, 'b'), "X" + std::string(77, 'b')},
  };
  Options utf8;
  utf8.encoding = EncodingChoice::kUtf8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No keys are needed: the long line is the first of the file, so its second piece is the
    // second row of the first page.
    EXPECT_EQ(Page(c.line + "\n" + filler, {}, utf8), 0u);
    EXPECT_EQ(Row(kTop + 1), c.second_row);
  }
}

TEST(Pager, AFilterAndAnExpressionSeeWhatColouredLinesShow) {
  std::string log;
  for (int i = 1; i <= 40; ++i) {
    log += "\x1B[33mcommit " + std::to_string(1000 + i) + "\x1B[m\nAuthor: a\n\n    change " + std::to_string(i) + "\n\n";
  }
  // The escapes count as colours in UTF-8 but as shown characters in code page 437, so the same
  // filter is tried in both.
  Options utf8;
  utf8.encoding = EncodingChoice::kUtf8;
  EXPECT_EQ(Page(log, Keys({T("&^commit"), kEnter})), 0u);
  EXPECT_EQ(PageRows().size(), 0u) << "code page 437 shows the escapes, so ^ is not before commit";
  EXPECT_EQ(Page(log, Keys({T("&^commit"), kEnter}), utf8), 0u);
  std::vector<std::string> commits;
  for (int i = 1; i <= 21; ++i) commits.push_back("commit " + std::to_string(1000 + i));
  EXPECT_EQ(PageRows(), commits);
  EXPECT_EQ(Page(log, Keys({T("&33m"), kEnter}), utf8), 0u);
  EXPECT_EQ(help_row_at_end, " Nothing matches" + std::string(64, ' '));
  // Hides the commit and Author lines and, through ^ before $, the empty ones. Just the change
  // lines are left, and the leading blanks of the first are kept.
  EXPECT_EQ(Page(log, Keys({T("&!^(commit|Author|$)"), kEnter}), utf8), 0u);
  EXPECT_EQ(TopRow(), "    change 1");
  EXPECT_EQ(Page(log, Keys({T("/^commit 1002"), kEnter}), utf8), 0u);
  EXPECT_EQ(TopRow(), "commit 1002");
  // 33m stands inside the colour escape. The search must miss it as the filter &33m above did,
  // since both look at what the screen shows.
  EXPECT_EQ(Page(log, Keys({T("/33m"), kEnter}), utf8), 0u);
  EXPECT_EQ(help_row_at_end, " Not found" + std::string(70, ' '));
}

TEST(Pager, SearchesForwardAndBackwardAndRepeats) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    std::string top;
    std::string help_row;  // "" for the help line
  };
  const std::vector<KeyCode> n = {AsciiKey('n')}, N = {AsciiKey('N')}, G = {AsciiKey('G')};
  const std::string not_found = " Not found";
  const Case cases[] = {
      {"forward, ignoring case", Keys({T("/beta"), kEnter}), "line 10 Beta", ""},
      {"n repeats", Keys({T("/beta"), kEnter, n}), "line 30 beta BETA", ""},
      {"n twice", Keys({T("/beta"), kEnter, n, n}), "line 50 Beta", ""},
      {"N goes back", Keys({T("/beta"), kEnter, n, n, N}), "line 30 beta BETA", ""},
      {"a capital matches exactly", Keys({T("/Beta"), kEnter, n}), "line 50 Beta", ""},
      {"exactly, and no further", Keys({T("/Beta"), kEnter, n, n}), "line 50 Beta", not_found},
      // A new ? starts at the page's last line, as less's does.
      {"backward from the end takes in the page", Keys({G, T("?beta"), kEnter}), "line 90 beta", ""},
      {"after ?, n goes on backward", Keys({G, T("?beta"), kEnter, n}), "line 50 Beta", ""},
      {"after ?, N goes forward", Keys({G, T("?beta"), kEnter, n, N}), "line 90 beta", ""},
      {"backward at the top finds the page's line", Keys({T("?beta"), kEnter}), "line 10 Beta", ""},
      {"and n then finds nothing above", Keys({T("?beta"), kEnter, n}), "line 10 Beta", not_found},
      {"backward from the middle", Keys({std::vector<KeyCode>(40, AsciiKey('j')), T("?beta"), kEnter}), "line 50 Beta", ""},
      {"not found leaves the page", Keys({T("/zeta"), kEnter}), "line 1", not_found},
      {"the message goes with the next key", Keys({T("/zeta"), kEnter, T("j")}), "line 2", ""},
      {"not found after a match", Keys({T("/beta"), kEnter, T("/zeta"), kEnter}), "line 10 Beta", not_found},
      {"an empty text repeats the last", Keys({T("/beta"), kEnter, T("/"), kEnter}), "line 30 beta BETA", ""},
      {"a new text takes in the page's first line", Keys({T("/beta"), kEnter, T("/bet"), kEnter}), "line 10 Beta",
       ""},
      {"and n goes on after it", Keys({T("/beta"), kEnter, T("/bet"), kEnter, n}), "line 30 beta BETA", ""},
      {"an empty text the other way", Keys({T("/beta"), kEnter, n, T("?"), kEnter}), "line 10 Beta", ""},
      {"an empty first text does nothing", Keys({T("/"), kEnter, n}), "line 1", ""},
      {"Esc leaves the prompt", Keys({T("/beta"), {kKeyEsc}, n}), "line 1", ""},
      {"Ctrl+C leaves the prompt", Keys({T("/beta"), {kScriptBreak}, n}), "line 1", ""},
      {"Backspace", Keys({T("/betx"), {kKeyBackspace}, T("a"), kEnter}), "line 10 Beta", ""},
      {"Home, Right and a letter put in", Keys({T("/bta"), {kKeyHome, kKeyRight}, T("e"), kEnter}), "line 10 Beta",
       ""},
      {"Home, Del and End", Keys({T("/xbet"), {kKeyHome, kKeyDel, kKeyEnd}, T("a"), kEnter}), "line 10 Beta", ""},
      {"Left at the start and Right at the end stay",
       Keys({T("/et"), {kKeyHome, kKeyLeft}, T("b"), {kKeyEnd, kKeyRight}, T("a"), kEnter}), "line 10 Beta", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Page(kWords, c.keys), 0u);
    EXPECT_EQ(TopRow(), c.top);
    EXPECT_EQ(help_row_at_end, c.help_row.empty() ? kHelp : c.help_row + std::string(80 - c.help_row.size(), ' '));
    EXPECT_EQ(RowText(kHelpRow), kHelp);  // Esc took the message away
    // The Ctrl+C typed at the prompt must be used up there; left pending it could stop something
    // later.
    EXPECT_FALSE(BreakPending());
    // The page below the match follows on from it.
    int top = std::stoi(TopRow().substr(5));
    // The number is read from behind "line ", and stoi stops at the blank before a word. Just the
    // start of the next row is compared, because that line may carry a word of its own.
    EXPECT_EQ(Row(kTop + 1).substr(0, 5 + std::to_string(top + 1).size()), "line " + std::to_string(top + 1));
  }
}

TEST(Pager, ATextWithAMetacharacterIsARegularExpression) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    std::string top;
    std::string help_row;  // "" for the help line
    SearchCase rule = SearchCase::kSmart;
  };
  const std::vector<KeyCode> n = {AsciiKey('n')}, N = {AsciiKey('N')}, G = {AsciiKey('G')};
  // The text "(beta" has five characters; the place named is one past them, where the parenthesis
  // was still missing.
  const std::string bad = " Bad pattern: missing closing parenthesis (at character 6)";
  const Case cases[] = {
      {"forward, ignoring case", Keys({T("/b.ta"), kEnter}), "line 10 Beta", ""},
      {"n and N", Keys({T("/b.ta$"), kEnter, n, n, N}), "line 30 beta BETA", ""},
      {"a capital matches exactly", Keys({T("/B[e]ta"), kEnter, n}), "line 50 Beta", ""},
      {"-I ignores case with a capital too", Keys({T("/B[E]TA"), kEnter}), "line 10 Beta", "",
       SearchCase::kIgnore},
      {"a line anchor and alternatives", Keys({T("/^line (9|4)0 "), kEnter}), "line 90 beta", ""},
      {"backward", Keys({G, T("?bet(a|x)"), kEnter, n}), "line 50 Beta", ""},
      {"not found", Keys({T("/^beta"), kEnter}), "line 1", " Not found"},
      {"a bad expression says why and leaves the page", Keys({T("/beta"), kEnter, T("/(beta"), kEnter}),
       "line 10 Beta", bad},
      {"and the last search stays", Keys({T("/beta"), kEnter, T("/(beta"), kEnter, n}), "line 30 beta BETA", ""},
      {"an empty text repeats an expression", Keys({T("/B.ta"), kEnter, T("/"), kEnter}), "line 50 Beta", ""},
      {"a new expression takes in the page's first line", Keys({T("/B.ta"), kEnter, T("/b.ta"), kEnter}),
       "line 10 Beta", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Page(kWords, c.keys, StartingWith(CaseRule(c.rule))), 0u);
    EXPECT_EQ(TopRow(), c.top);
    EXPECT_EQ(help_row_at_end, c.help_row.empty() ? kHelp : c.help_row + std::string(80 - c.help_row.size(), ' '));
    EXPECT_EQ(RowText(kHelpRow), kHelp);
  }
  // A text without one reads colour escapes as the screen does, an expression
  // matches the bytes as they are.
  const std::string escaped = Lines(3) + "a\xFF\x1C" "b\r\n" + Lines(3);
  // The plain text finds "ab" across the two escape bytes. The expression a(b) does not, as those
  // bytes stand between the letters, while a\xFF names the first of them and matches.
  Page(escaped, Keys({T("/ab"), kEnter}));
  EXPECT_EQ(TopRow(), "ab");
  Page(escaped, Keys({T("/a(b)"), kEnter}));
  EXPECT_EQ(TopRow(), "line 1");
  Page(escaped, Keys({T("/a\\xFF"), kEnter}));
  EXPECT_EQ(TopRow(), "ab");
  // +/ takes an expression too, and a bad one leaves the first page.
  Page(kWords, {AsciiKey('n')}, StartingWith(Searching("B.ta|BETA")));
  EXPECT_EQ(TopRow(), "line 30 beta BETA");
  // The first page was never left and has no search; the message must be there without a key
  // having been pressed, so the script holds nothing but the closing Esc.
  Page(kWords, {}, StartingWith(Searching("B(eta")));
  EXPECT_EQ(TopRow(), "line 1");
  EXPECT_EQ(help_row_at_end.rfind(" Bad pattern: missing closing parenthesis", 0), 0u) << help_row_at_end;
}

TEST(Pager, ThePromptShowsTheTextAndKeepsTheCursorOnIt) {
  std::string long_text;
  for (int i = 0; i < 10; ++i) long_text += "abcdefghij";
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    std::string row;
    int cursor_column;
  };
  // The slash takes column 1, leaving 79. At the end of a 100-character text the cursor needs a
  // cell of its own, so the last 78 characters show, from index 22, and the cursor stands in
  // column 80. After Home all 79 columns hold text and the cursor is in column 2. Recalled texts
  // keep the prompt's own sign: zeta was entered after ? and comes back after /. A text entered
  // twice moves to the newest place, so the second Up already reaches zeta.
  const Case cases[] = {
      {"typed", T("/be"), "/be", 4},
      {"backward", T("?be"), "?be", 4},
      {"the pager's letters are text here", T("/qjkGn "), "/qjkGn ", 8},
      {"the cursor moved", Keys({T("/beta"), {kKeyLeft, kKeyLeft}}), "/beta", 4},
      {"a long text scrolls with the cursor", T("/" + long_text), "/" + long_text.substr(22), 80},
      {"and back at its start", Keys({T("/" + long_text), {kKeyHome}}), "/" + long_text.substr(0, 79), 2},
      {"Up recalls the last text", Keys({T("/beta"), kEnter, T("?zeta"), kEnter, T("/x"), {kKeyUp}}), "/zeta", 6},
      {"Up again the one before, and no further",
       Keys({T("/beta"), kEnter, T("/zeta"), kEnter, T("/x"), {kKeyUp, kKeyUp, kKeyUp}}), "/beta", 6},
      {"Down back to the text being typed",
       Keys({T("/beta"), kEnter, T("/zeta"), kEnter, T("/x"), {kKeyUp, kKeyUp, kKeyDown, kKeyDown, kKeyDown}}), "/x",
       3},
      {"a bad expression is there to be mended", Keys({T("/(beta"), kEnter, T("/"), {kKeyUp}}), "/(beta", 7},
      {"a text entered again is recalled once",
       Keys({T("/beta"), kEnter, T("/zeta"), kEnter, T("/beta"), kEnter, T("/"), {kKeyUp, kKeyUp}}), "/zeta", 6},
      {"nothing to recall", Keys({T("/x"), {kKeyUp, kKeyDown}}), "/x", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write("shown.txt", kWords);
    StartScripted({});
    // No Esc is added here: the script must run out while the prompt is open, because leaving the
    // prompt would take away the row to be checked.
    LoadScript(c.keys);
    try {
      ViewFile(kLeft, kRight, kTop, kBottom, kText, ShortString("shown.txt"), StartPager());
      // A normal return would mean that the viewer ended without the script running out, and the
      // checks below would then read a screen without its prompt.
      FAIL() << "ViewFile returned";
    } catch (const ProgramEnded& ended) {
      EXPECT_EQ(ended.exit_code, kScriptExhausted);  // the script ends at the prompt
    }
    EXPECT_EQ(RowText(kHelpRow), c.row + std::string(80 - c.row.size(), ' '));
    EXPECT_TRUE(SpanHasAttribute(kHelpRow, 1, 80, 0x70));
    EXPECT_EQ(CursorColumn(), c.cursor_column);
    // Row and column together: the cursor has to be in the prompt and not left in the window.
    EXPECT_EQ(CursorRow(), kHelpRow);
  }
}

TEST(Pager, MarksEveryMatchOnTheScreen) {
  // Line 3 holds an escape inside the match; line 24 comes in at the bottom.
  const std::string bytes = "start\r\none ab two ab\r\nx a\xFF\x1C" "b y\r\nAB none\r\n" + Lines(19) +
                            "ab at 24\r\n" + Lines(5);
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    std::vector<std::pair<int, std::string>> marks;  // rows not named have none
  };
  const std::vector<KeyCode> ab = Keys({T("/ab"), kEnter});
  const Case cases[] = {
      {"every one", ab, {{3, "    ##     ##"}, {4, "  ##"}, {5, "##"}}},
      {"a row that comes in at the bottom", Keys({ab, T("jj")}), {{3, "##"}, {23, "##"}}},
      {"rows that come in at the top", Keys({ab, T("jjkk")}), {{3, "    ##     ##"}, {4, "  ##"}, {5, "##"}}},
      {"until the next search", Keys({ab, T("/none"), kEnter}), {{3, "   ####"}}},
      {"no search, no marks", T("jk"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page(bytes, c.keys);
    // Goes through the whole window, so a mark left on a row that the case does not name also
    // fails.
    for (int row = kTop; row <= kBottom; ++row) {
      std::string expected;
      for (const auto& [at, marks] : c.marks) {
        if (at == row) expected = marks;
      }
      EXPECT_EQ(Marks(row), expected) << "row " << row << ": " << Row(row);
    }
  }
  // Fore- and background swapped, of the escape's colour as of the row's.
  Page(bytes, ab);
  // The a has the row's colour and goes from 0x1E to 0x61. The b follows the escape with 0x1C and
  // goes to 0x41. The blank after it keeps 0x1C, which shows that the mark ends with the match.
  EXPECT_EQ(CellAttributeAt(kLeft + 2, kTop + 1), 0x61);
  EXPECT_EQ(CellAttributeAt(kLeft + 3, kTop + 1), 0x41);
  EXPECT_EQ(CellAttributeAt(kLeft + 4, kTop + 1), 0x1C);
}

TEST(Pager, MarksEveryMatchOfAnExpression) {
  const std::string bytes = "start\r\nab one axb two\r\nx ab\r\n" + Lines(5);
  struct Case {
    const char* text;
    std::string top;
    std::vector<std::pair<int, std::string>> marks;  // rows not named have none
  };
  // The anchors must hold for marks as for the search: ^a.?b marks the first ab but not axb later
  // in the row. x* matches the empty text at the top, so the page stays, and marks appear just
  // where an x stands, at index 8 of the second line and at the start of the third.
  const Case cases[] = {
      {"a.?b", "ab one axb two", {{3, "##     ###"}, {4, "  ##"}}},
      {"^a.?b", "ab one axb two", {{3, "##"}}},
      {"b$", "x ab", {{3, "   #"}}},
      {"x*", "start", {{4, "        #"}, {5, "#"}}},  // the empty matches mark nothing, and one is on the top row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Page(bytes, Keys({T("/"), T(c.text), kEnter}));
    EXPECT_EQ(TopRow(), c.top);
    for (int row = kTop; row <= kBottom; ++row) {
      std::string expected;
      for (const auto& [at, marks] : c.marks) {
        if (at == row) expected = marks;
      }
      EXPECT_EQ(Marks(row), expected) << "row " << row << ": " << Row(row);
    }
  }
}

// Filler lines of 40 bytes (38 and CR LF) up to at least size bytes.
std::string Filler(size_t size, int first = 0) {
  std::string out;
  // The number tells one line from another and first sets where the numbers begin, so filler after
  // a match can differ from filler before it. Whole lines are added: a size of 29960 gives exactly
  // 749 of them.
  for (int i = first; out.size() < size; ++i) {
    std::string line = "filler " + std::to_string(i);
    line.resize(38, '.');
    out += line + "\r\n";
  }
  return out;
}

TEST(Pager, FindsMatchesBeyondTheWindowAndOverItsEdge) {
  struct Case {
    const char* name;
    std::string before;  // the file up to the match's line
    std::vector<KeyCode> keys;
  };
  // Over the edge: "needle" from byte 29997 to 30003, the first window's end.
  const std::string to_edge = Filler(29960) + std::string(37, '-');
  // 749 lines of 40 bytes and 37 dashes put the needle at byte 29997. Its first three bytes are
  // the last of the first 30000 and the other three come after, so a search that looked at the two
  // parts apart would miss it.
  const Case cases[] = {
      {"far beyond the first window", Filler(200000), Keys({T("/needle"), kEnter})},
      {"backward from the end", Filler(200000), Keys({T("G?needle"), kEnter})},
      {"over the first window's edge", to_edge, Keys({T("/needle"), kEnter})},
      {"over the edge, backward", to_edge, Keys({T("G?needle"), kEnter})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The match's line starts behind the last LF. After plain filler that is the end of before and
    // line_text is empty; in the edge cases it holds the 37 dashes.
    const int64_t line_start = static_cast<int64_t>(c.before.rfind('\n') + 1);
    const std::string line_text = c.before.substr(static_cast<size_t>(line_start));
    const std::string bytes = c.before + "needle here\r\n" + Filler(100000, 90000);
    Page(bytes, c.keys);
    EXPECT_EQ(TopRow(), line_text + "needle here");
    // The offset of the loaded window plus the page's place in it gives the offset in the file,
    // which must be the line's start wherever the window was put.
    EXPECT_EQ(ViewerBuffer.BufferOffset + ViewerBuffer.PageTop, line_start);
    EXPECT_EQ(Marks(kTop), std::string(line_text.size(), ' ') + "######");
    EXPECT_EQ(Row(kTop + 1), "filler 90000..........................");
    // The lines above are there too.
    Page(bytes, Keys({c.keys, T("k")}));
    // The byte at line_start - 1 is the LF of the line above. Starting the search one byte
    // earlier, on its CR, finds the LF before that, and the byte after it begins the line above.
    size_t above = c.before.rfind('\n', static_cast<size_t>(line_start) - 2) + 1;
    EXPECT_EQ(TopRow(), c.before.substr(above, 38));
  }
}

// In a file larger than the window a long line is shown in pieces of 300
// bytes; the piece that holds the match goes on top.
TEST(Pager, PutsThePieceThatHoldsTheMatchOnTop) {
  std::string line(2000, 'x');
  auto with_needle = [&](size_t at) { return std::string(line).replace(at, 6, "needle"); };
  struct Case {
    const char* name;
    size_t at;                // the needle's byte in the line
    std::vector<KeyCode> after;
    uint16_t offset;
    std::vector<std::string> marks;  // rows 3 on
  };
  // The shift goes in steps of 39, half the window, and puts the match in the left half. The
  // needle at 1000 is at 100 of the piece from 900, so the shift is 78 and the mark starts after
  // 22 cells. At 1197 it is at 297, the shift is 273 and the mark starts after 24. There the piece
  // has three bytes left for it; the other three begin the next piece and are visible once Home
  // brings the shift back to 0.
  const Case cases[] = {
      {"in a piece, shifted in half windows", 1000, {}, 78, {std::string(22, ' ') + "######"}},
      {"at a piece's start", 1200, {}, 0, {"######"}},
      {"over a piece's edge: its first piece", 1197, {}, 273, {std::string(24, ' ') + "###"}},
      {"and the rest on the next", 1197, {kKeyHome}, 0, {"", "###"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Filler(40000) + with_needle(c.at) + "\r\n" + Filler(1000);
    // Whole division rounds down to the piece's start: 1000 gives 900, 1197 also gives 900 and
    // 1200 gives 1200.
    const size_t piece = c.at / 300 * 300;
    Page(bytes, Keys({T("/needle"), kEnter, c.after}));
    EXPECT_EQ(ViewerBuffer.BufferOffset + ViewerBuffer.PageTop, static_cast<int64_t>(40000 + piece));
    EXPECT_EQ(ViewerWindow.HorizontalOffset, c.offset);
    // A piece ends at 300 bytes, so a shift above 222 leaves fewer than 78 to show and the rest of
    // the row is blank. At 273 that is 27 bytes and 51 blanks.
    EXPECT_EQ(RowText(kTop, kLeft, kRight),
              with_needle(c.at).substr(piece + c.offset, std::min<size_t>(78, 300 - c.offset)) +
                  std::string(c.offset > 222 ? c.offset - 222 : 0, ' '));
    for (size_t i = 0; i < 3; ++i) {
      // Rows past those named must have no marks, which catches the second half of a match shown
      // where it should be out of sight.
      EXPECT_EQ(Marks(kTop + static_cast<int>(i)), i < c.marks.size() ? c.marks[i] : "") << "row " << i;
    }
  }
}

// The screen takes a new size while the pager runs: its lay_out draws the
// bottom row for it, and the viewer's window moves into the new screen with
// the page's first line kept.
const std::string kLaidOutHelp = "laid out";
// Counts the calls of LayOutForTest across the run. A test sets it to 0 before ViewFile and can
// then tell one layout for a new size from two or none.
int lay_outs = 0;
void LayOutForTest() {
  ++lay_outs;
  const int columns = ScreenColumns();
  const int rows = ScreenRows();
  FillAt(1, static_cast<uint16_t>(rows), ' ', columns, 0x70);
  WriteAt(1, static_cast<uint16_t>(rows), std::string_view(kLaidOutHelp), 0x70);
  // The window keeps one column free on either side and ends two rows above the last: on 100 by 30
  // it takes columns 2 to 99 and rows 2 to 28. Expected rows in the resize tests follow from these
  // numbers.
  MoveViewerWindow(2, static_cast<int16_t>(columns - 1), 2, static_cast<int16_t>(rows - 2));
}

class PagerSearchSizes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Small sizes break the search of 100,000 bytes into many steps, so there are progress reports
    // at which the typed keys can be looked at.
    SetSearchSizes({4096, 4096, 4096});
    SetRegexSearchSizes({4096, 4096, 256});
  }
  void TearDown() override {
    SetSearchSizes({});
    SetRegexSearchSizes({});
  }
};

// Keys that come one by one while a long search runs, until the script runs
// out: a viewer still running then ends with kScriptExhausted. Esc or Ctrl+C
// among them stops the search at its next progress report, with the page as it
// was; any other key is dropped, not kept for after the search.
TEST_F(PagerSearchSizes, AStopKeyAnywhereStopsALongSearchAndOtherKeysAreDropped) {
  const std::string bytes = Filler(100000) + "zeta\r\n";
  const std::string first = "filler 1..............................";
  const KeyCode wheel = kKeyWheelDown;
  struct Case {
    const char* name;
    std::vector<KeyCode> typed;  // while the search runs
    int resize_at = -1;          // a new size of 100 x 30 before this key of typed
    std::string top;
    bool at_once = false;  // all the keys waiting from the start, not one at each look
  };
  // zeta is in the file's last line, so the keys come while the search still has far to go. In the
  // cases without a stop, k would move the page and q would end the viewer if they were kept; the
  // match on top shows that they were dropped.
  const Case cases[] = {
      {"Esc", {kKeyEsc}, -1, first},
      {"Ctrl+C", {kScriptBreak}, -1, first},
      {"Esc behind keys", {AsciiKey('k'), kKeyPgDn, kKeyEsc}, -1, first},
      {"Ctrl+C behind wheel notches", {wheel, wheel, wheel, kScriptBreak}, -1, first},
      {"Esc behind a new size", {AsciiKey('x'), AsciiKey('y'), kKeyEsc}, 0, first},
      {"keys without a stop are dropped", {AsciiKey('k'), wheel, AsciiKey('q')}, -1, "zeta"},
      {"a character code page 437 lacks, typed ahead behind a key, is no Ctrl+C",
       {AsciiKey('k'), ScriptCharacter(U'\u20AC'), AsciiKey('q')}, -1, "zeta", true},
      {"a new size, then the match", {AsciiKey('x'), AsciiKey('y'), AsciiKey('z')}, 0, "zeta"},
  };
  // The same for an expression.
  for (const std::string text : {"zeta", "ze[t]a"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (" /" + text));
      TempFolder folder;
      folder.Write("shown.txt", bytes);
      // The j first moves the page to the second line, so "the page as it was" can be told from a
      // page that went back to the file's start.
      const std::vector<KeyCode> keys = Keys({T("j/" + text), kEnter, c.typed});
      StartScripted({});
      WriteAt(1, kHelpRow, ShortString(kHelp), 0x70);
      LoadScript(keys, true);
      // The keys are loaded as waiting, then given one at each look, so that a stop key arrives
      // after others were already taken. In the at_once case the keys wait together.
      if (!c.at_once) TypeAheadOneByOne();
      const size_t first_typed = keys.size() - c.typed.size();
      // The screen as the last key typed comes, while the search runs.
      int columns_then = 0;
      int lay_outs_then = 0;
      // The last typed key is still taken by the running search, so these values show whether the
      // new size was laid out before the search ended.
      AtScriptKey(keys.size() - 1, [&] {
        columns_then = ScreenColumns();
        lay_outs_then = lay_outs;
      });
      if (c.resize_at >= 0) ResizeAtScriptKey(first_typed + static_cast<size_t>(c.resize_at), 100, 30);
      lay_outs = 0;
      int exit_code = 0;
      try {
        ViewFile(kLeft, kRight, kTop, kBottom, kText, ShortString("shown.txt"), StartPager(LayOutForTest));
      } catch (const ProgramEnded& ended) {
        exit_code = ended.exit_code;
      }
      // The viewer must still be running when the keys end. An Esc that stopped the search and was
      // then also read as a command would make ViewFile return and leave the 0 set above.
      EXPECT_EQ(exit_code, kScriptExhausted);  // no key was left to quit the viewer
      EXPECT_FALSE(BreakPending());
      if (c.resize_at >= 0) {
        // Laid out while the search ran, not after it, and the page then kept.
        EXPECT_EQ(columns_then, 100);
        EXPECT_EQ(lay_outs_then, 1);
        EXPECT_EQ(lay_outs, 1);
        // The page's first line is now on row 2, where LayOutForTest put the window, with columns
        // 2 to 99.
        EXPECT_EQ(Trimmed(RowText(2, 2, 99)), c.top);
        EXPECT_EQ(Trimmed(RowText(30)), kLaidOutHelp);
      } else {
        EXPECT_EQ(TopRow(), c.top);
        EXPECT_EQ(RowText(kHelpRow), kHelp);
      }
    }
  }
}

TEST(Pager, TheWheelMovesThreeLinesANotch) {
  const KeyCode up = kKeyWheelUp, down = kKeyWheelDown, G = AsciiKey('G');
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    std::string top;
  };
  const Case cases[] = {
      {"down", {down}, "line 4"},
      {"down twice, up once", {down, down, up}, "line 4"},
      {"up at the top", {up}, "line 1"},
      {"down at the end", {G, down}, "line 80"},
      {"up from the end", {G, up}, "line 77"},
      {"down short of the end goes to it", {G, kKeyUp, down}, "line 80"},
      {"not in the prompt", Keys({T("/li"), {down}, T("ne 5"), kEnter}), "line 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Page(Lines(100), c.keys), 0u);
    EXPECT_EQ(TopRow(), c.top);
    // Each notch is three line steps, each drawing only its new row.
    EXPECT_EQ(Row(kTop + 1), "line " + std::to_string(std::stoi(c.top.substr(5)) + 1));
    EXPECT_EQ(Row(kBottom), "line " + std::to_string(std::stoi(c.top.substr(5)) + 20));
  }
  Page(Lines(100), {down}, ViewerAlone());
  EXPECT_EQ(TopRow(), "line 1");
}

// The input grows while it is shown, as a pipe does: the page shows what came
// where it reached the end, and the keys go on into it.
TEST(Pager, ShowsWhatTheInputAddedWhereThePageReachedTheEnd) {
  struct Case {
    const char* name;
    int lines_before;
    std::vector<KeyCode> keys;
    size_t grew_at;  // the index of the kKeyInputGrew among keys
    std::string top, bottom;
  };
  const KeyCode grew = kKeyInputGrew;
  const Case cases[] = {
      {"a page not yet full fills", 10, {grew}, 0, "line 1", "line 21"},
      {"and goes on", 10, {grew, kKeyPgDn}, 0, "line 22", "line 42"},
      {"at the end, Down goes into what came", 100, {kKeyCtrlPgDn, grew, kKeyDown}, 1, "line 81", "line 101"},
      {"a full page stays, Ctrl+PgDn reaches the new end", 100, {grew, kKeyCtrlPgDn}, 0, "line 180", "line 200"},
      {"during the prompt; the search finds what came", 10,
       Keys({T("/line 150"), {grew}, kEnter}), 9, "line 150", "line 170"},
      {"empty at first", 0, {grew}, 0, "line 1", "line 21"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write("shown.txt", Lines(c.lines_before));
    std::vector<KeyCode> keys = c.keys;
    keys.push_back(kKeyEsc);
    StartScripted({});
    WriteAt(1, kHelpRow, ShortString(kHelp), 0x70);
    LoadScript(keys);
    // Writes the file anew under the same name with 200 lines. They begin with the same bytes as
    // the shorter text, so for the viewer this looks like input added at the end. The stream
    // closes with the statement, so the bytes are in the file before the key is handled.
    AtScriptKey(c.grew_at, [] { std::ofstream("shown.txt", std::ios::binary) << Lines(200); });
    ViewFile(kLeft, kRight, kTop, kBottom, kText, ShortString("shown.txt"), StartPager());
    EXPECT_EQ(ScriptKeysLeft(), 0u);
    EXPECT_EQ(TopRow(), c.top);
    EXPECT_EQ(Row(kBottom), c.bottom);
    EXPECT_EQ(RowText(kHelpRow), kHelp);
  }
}

TEST(Pager, LaysOutAgainForANewScreenSizeKeepingThePageTop) {
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    size_t resize_at;
    int columns, rows;
    std::string top, bottom;     // the page's first and last rows
    std::string bottom_row;      // the screen's last row, blank-filled
  };
  const KeyCode pgdn = kKeyPgDn;
  const Case cases[] = {
      {"larger, then a page of the new height", {pgdn, pgdn}, 1, 120, 40, "line 60", "line 96", kLaidOutHelp},
      {"the smallest, then a line", {pgdn, kKeyDown}, 1, 40, 10, "line 24", "line 30", kLaidOutHelp},
      {"taller at the end: blank below, Down refused", {kKeyCtrlPgDn, kKeyDown}, 1, 80, 40, "line 79", "", kLaidOutHelp},
      {"shorter at the end: Down goes on", {kKeyCtrlPgDn, kKeyDown}, 1, 80, 12, "line 80", "line 88", kLaidOutHelp},
      {"in the prompt, which comes back at the bottom", Keys({T("/line 9"), kEnter}), 3, 100, 30, "line 9",
       "line 35", kLaidOutHelp},
      {"the prompt redrawn", T("/line 9"), 3, 100, 30, "line 1", "line 27", "/line 9"},
      {"after a message", Keys({T("/zeta"), kEnter, T("j")}), 6, 60, 20, "line 2", "line 18", kLaidOutHelp},
      {"the largest, the prompt redrawn", T("/line 9"), 3, 1000, 1000, "line 1", "", "/line 9"},
      {"the largest, after a search", Keys({T("/line 9"), kEnter}), 3, 1000, 1000, "line 9", "", kLaidOutHelp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write("shown.txt", Lines(100));
    // The first Esc may only leave the prompt.
    std::vector<KeyCode> keys = Keys({c.keys, {kKeyEsc, kKeyEsc}});
    StartScripted({});
    LoadScript(keys);
    // The size changes as this key comes, so keys before it act on the old window and this one
    // already meets the new layout.
    ResizeAtScriptKey(c.resize_at, c.columns, c.rows);
    lay_outs = 0;
    std::string at_end;
    // The last row is read as the first of the two closing Escs comes. With the prompt open that
    // is the moment before it closes; otherwise the layout's own text must be back there.
    AtScriptKey(keys.size() - 2, [&at_end] { at_end = RowText(ScreenRows(), 1, ScreenColumns()); });
    ViewFile(2, 79, 2, 23, kText, ShortString("shown.txt"), StartPager(LayOutForTest));
    EXPECT_EQ(ScreenColumns(), c.columns);
    // One change of size must lead to exactly one layout, also while the prompt is open.
    EXPECT_EQ(lay_outs, 1);
    const int right = c.columns - 1;
    auto row = [&](int r) { return Trimmed(RowText(r, 2, right)); };
    EXPECT_EQ(row(2), c.top);
    EXPECT_EQ(row(c.rows - 2), c.bottom);
    EXPECT_TRUE(SpanHasAttribute(c.rows - 1, 2, right, 0x70));  // the bar
    EXPECT_EQ(Trimmed(at_end), c.bottom_row);
  }
}

TEST(Pager, AReadThatFailsWhileSearchingEndsTheProgram) {
  TempFolder folder;
  folder.Write("shown.txt", Lines(100));
  StartScripted({});
  LoadScript(Keys({T("/x"), kEnter, {kKeyEsc}}));
  // Index 2 is the Enter. The file is already on the screen, so the first read after this point is
  // the search's.
  AtScriptKey(2, [] {
    int fd = open("shown.txt", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Puts a write-only descriptor under the number that the viewer holds. Its next read then
    // fails, as a read through such a descriptor must, without the viewer having closed anything
    // itself.
    dup2(fd, ViewerBuffer.File.fd);
    close(fd);
  });
  try {
    ViewFile(kLeft, kRight, kTop, kBottom, kText, ShortString("shown.txt"), StartPager());
    FAIL() << "ViewFile returned";
  } catch (const ProgramEnded& ended) {
    // The failed read has to end the program with its own code and message. Taken for the end of
    // the file, it would show as "Not found" and the viewer would go on.
    EXPECT_EQ(ended.exit_code, 6);
    EXPECT_EQ(ended.final_line.rfind("Runtime error 006 at 0009:", 0), 0u) << ended.final_line;
  }
}

// Wrapped and numbered, as tomeloom-view's plain layout shows a pipe: the
// moves go by rows, a page never goes past the one that ends with the file's
// last row, and the bottom row tells the lines shown.
TEST(Pager, WrappedLinesMoveByRows) {
  const std::string digits = [] {
    std::string d;
    for (int i = 0; i < 20; ++i) d += "0123456789";
    return d;
  }();
  std::string text;
  for (int n = 1; n <= 40; ++n) text += (n == 3 ? digits : "line " + std::to_string(n)) + "\n";
  // 78 columns, 7 of them numbers: line 3 takes three rows, the file 42.
  const std::string second = "       " + digits.substr(71, 71);
  // The rows that go on with a line have seven blanks in place of a number, so the digits stay in
  // the same columns.
  const std::string third = "       " + digits.substr(142);
  const KeyCode down = kKeyDown, up = kKeyUp, G = AsciiKey('G');
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    std::string top;
    std::string bottom;
    std::string position;  // the start of the bottom row
  };
  const Case cases[] = {
      {"first page", {}, "     1 line 1", "    19 line 19", "lines 1-19/40 "},
      {"down into the long line", {down, down, down}, second, "    22 line 22", "lines 3-22/40 "},
      {"down past it", {down, down, down, down, down}, "     4 line 4", "    24 line 24", "lines 4-24/40 "},
      {"a page", {kKeyPgDn}, "    20 line 20", "    40 line 40", "lines 20-40/40 (END)"},
      {"no page past the end", {kKeyPgDn, kKeyPgDn, down}, "    20 line 20", "    40 line 40", "lines 20-40/40 (END)"},
      {"G", {G}, "    20 line 20", "    40 line 40", "lines 20-40/40 (END)"},
      {"up from the end", {G, up}, "    19 line 19", "    39 line 39", "lines 19-39/40 "},
      {"up into the long line", {G, kKeyPgUp, kKeyPgDn, kKeyPgUp, down, down, down, down}, third, "    23 line 23",
       "lines 3-23/40 "},
      {"up a page to the start", {G, kKeyPgUp, kKeyPgUp}, "     1 line 1", "    19 line 19", "lines 1-19/40 "},
      {"right and left do nothing", {kKeyRight, kKeyRight}, "     1 line 1", "    19 line 19", "lines 1-19/40 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write("shown.txt", text);
    std::vector<KeyCode> keys = c.keys;
    keys.push_back(kKeyEsc);
    StartScripted({});
    LoadScript(keys, false);
    help_row_at_end.clear();
    // The position is read before the Esc, while the viewer still keeps the bottom row up to date.
    AtScriptKey(keys.size() - 1, [] { help_row_at_end = RowText(kHelpRow); });
    ViewFile(kLeft, kRight, kTop, kBottom, kText, ShortString("shown.txt"),
             StartPager(nullptr, [] { SetLineLayout(true, true, true); }));
    EXPECT_EQ(TopRow(), c.top);
    EXPECT_EQ(Row(kBottom), c.bottom);
    EXPECT_EQ(help_row_at_end.substr(0, c.position.size()), c.position);
  }
}

// text shown wrapped, as tomeloom-view's plain layout shows it, through the
// filter, then keys, then Esc.
void ViewWrappedWithFilter(TempFolder& folder, const std::string& text, const char* filter,
                           const std::vector<KeyCode>& then) {
  folder.Write("shown.txt", text);
  // The filter comes first and is ended by Enter, so the keys of a case act on the filtered page.
  // The layout here has no line numbers, which leaves the whole 78 columns for text.
  std::vector<KeyCode> keys = Keys({T(filter), kEnter});
  keys.insert(keys.end(), then.begin(), then.end());
  keys.push_back(kKeyEsc);
  StartScripted({});
  LoadScript(keys, false);
  ViewFile(kLeft, kRight, kTop, kBottom, kText, ShortString("shown.txt"),
           StartPager(nullptr, [] { SetLineLayout(true, false, true); }));
}

// With a filter too a long line wraps, nothing hidden: the page's top is a
// line's first row, a line cut at the page's foot starts the next page, and
// no page goes past the one that ends with the last line shown.
TEST(Pager, AFilterWrapsTheLinesItShows) {
  // The shown lines are the multiples of 3, from 3 to 60: twenty lines of 103 or 104 characters,
  // two rows each. The other lines take one row and begin with o, so the filter ^m hides them.
  auto line = [](int n) { return n % 3 == 0 ? "m " + std::to_string(n) + " " + std::string(100, 'x') : "o " + std::to_string(n); };
  std::string text;
  for (int n = 1; n <= 60; ++n) text += line(n) + "\n";
  auto first_row = [&](int n) { return line(n).substr(0, 78); };
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    int top;             // the line on the page's first two rows
    std::string bottom;  // the window's last row
  };
  const Case cases[] = {
      {"first page: ten lines, the eleventh cut", {}, 3, first_row(33)},
      {"a page on starts with the cut line and ends the file", Keys({T(" ")}), 33, ""},
      {"G", Keys({T("G")}), 33, ""},
      {"a page back fills the page", Keys({T("G"), {kKeyPgUp}}), 3, first_row(33)},
      {"lines down", Keys({T("jj")}), 9, first_row(39)},
      {"and up", Keys({T("jjk")}), 6, first_row(36)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    ViewWrappedWithFilter(folder, text, "&^m", c.keys);
    EXPECT_EQ(TopRow(), first_row(c.top));
    // The second row proves that the page begins with a line's first row: after a step by a single
    // row it would hold the start of the next line.
    EXPECT_EQ(Row(kTop + 1), line(c.top).substr(78));
    EXPECT_EQ(Row(kBottom), c.bottom);
  }
}

// A shown line taller than the page is gone through by rows, as without a
// filter: Down, Up, PgDn and PgUp move within it before going on to the next
// line or back to its start.
TEST(Pager, AFilterGoesThroughALineTallerThanThePage) {
  constexpr int kHeight = kBottom - kTop + 1;  // 21 rows of 78 columns
  std::string tall = "m 2";
  // The numbered words make the rows differ, so a page that is off by one row cannot pass. The
  // resize then cuts the text to exactly 30 full rows.
  for (int r = 1; tall.size() < 78 * 30; ++r) tall += " r" + std::to_string(r);
  tall.resize(78 * 30);  // 30 rows
  const std::string text = "o 1\n" + tall + "\no 3\nm 4\n";
  auto row_of = [&](int k) { return Trimmed(tall.substr(static_cast<size_t>(k) * 78, 78)); };
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    std::string top;
    std::string bottom;
  };
  // Nine rows down the line's last row, 29, is at the foot of the page. One more step does not
  // scroll through the rest but goes to the next shown line, m 4. PgDn is not held back in that
  // way: it starts at row 21, shows the nine rows left and m 4 below, and Up from there brings row
  // 20 on top.
  const Case cases[] = {
      {"its first page", {}, row_of(0), row_of(kHeight - 1)},
      {"a row down", {kKeyDown}, row_of(1), row_of(kHeight)},
      {"and up again", {kKeyDown, kKeyDown, kKeyUp}, row_of(1), row_of(kHeight)},
      {"a page down: its rest, then the next line", {kKeyPgDn}, row_of(kHeight), ""},
      {"a count of rows to its last row", Keys({T("9j")}), row_of(9), row_of(29)},
      {"one more: the next line", Keys({T("10j")}), "m 4", ""},
      {"steps one by one alike", Keys({T("jjjjjjjjjj")}), "m 4", ""},
      {"a count past its last row goes on by lines", Keys({T("5j"), T("30j")}), "m 4", ""},
      {"a count back", Keys({T("9j"), T("4k")}), row_of(5), row_of(25)},
      {"a page back", {kKeyPgDn, kKeyPgUp}, row_of(0), row_of(kHeight - 1)},
      {"up from its middle", {kKeyPgDn, kKeyUp}, row_of(kHeight - 1), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    ViewWrappedWithFilter(folder, text, "&^m", c.keys);
    EXPECT_EQ(TopRow(), c.top);
    EXPECT_EQ(Row(kBottom), c.bottom);
  }
}

// A number of seven digits widens the column, so no number is shown cut.
TEST(Pager, LineNumbersWidenTheColumnRatherThanLoseDigits) {
  TempFolder folder;
  // Empty lines keep the file small, just over a million bytes, and still need seven digits for
  // the last numbers.
  folder.Write("shown.txt", std::string(1000010, '\n'));
  StartScripted({});
  LoadScript({AsciiKey('G'), kKeyEsc}, false);
  ViewFile(kLeft, kRight, kTop, kBottom, kText, ShortString("shown.txt"),
           StartPager(nullptr, [] { SetLineLayout(true, true, true); }));
  // The column starts with six digits and a blank. Seven digits fit once it has grown by one, and
  // the rows above, such as 999990, must then be set right again with a blank in front.
  EXPECT_EQ(Row(kBottom), "1000010");
  EXPECT_EQ(TopRow(), " 999990");  // the page drawn again at the new width
}

}  // namespace
}  // namespace tomeloom
