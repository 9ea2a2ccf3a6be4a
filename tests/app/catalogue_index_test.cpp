/*
 * Checks the catalogue indexer, which turns an author catalogue's bytes into rows of menu text,
 * start line and offset, together with messages for what is wrong. Most tests build a small
 * catalogue in a Fixture, alter a line or two, index its bytes and compare rows, counts and
 * message text with values worked out from the fixture's fixed layout. The result for bytes held
 * whole then serves as the yardstick for the same bytes fed in pieces, read from a file or read in
 * chunks. Two tests also run the program's own text reader over the bytes, so that lines and
 * offsets agree with what it will find.
 */
#include "app/catalogue_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "platform/files.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

// The end marker in code page 437, where these two bytes are the characters √ and ⁿ. kUtf8Marker
// below is the same pair in UTF-8.
const std::string kMarker = "\xFB\xFC";

// Reads a file of the source tree's data folder as raw bytes, so that line ends reach the indexer
// unchanged. Without the environment variable it looks in ../data. A file that cannot be opened
// gives an empty string rather than an error, so the caller has to test for that.
std::string SourceFile(const char* name) {
  const char* source = std::getenv("TOMELOOM_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(source ? source : "..") / "data" / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A catalogue in the program's format: two header lines, then records of a
// heading, two book lines and a marker. Record r's heading is line 4r - 1.
struct Fixture {
  std::vector<std::string> lines;

  // The number is padded to at least three digits, not cut to them, so record 7 is "Ada Quill007"
  // and record 30000 is "Ada Quill30000". Tests that expect a heading's length depend on this:
  // with three digits a heading is 26 bytes.
  explicit Fixture(int records = 260) {
    lines = {"MY CATALOGUE", "of authors"};
    for (int r = 1; r <= records; ++r) {
      char heading[40];
      std::snprintf(heading, sizeof heading, "Ada Quill%03d (b. 1950), UK", r);
      lines.insert(lines.end(), {heading, "   Book [1960]", "   Other [C] [1961]", kMarker});
    }
  }
  static size_t Heading(int record) { return static_cast<size_t>(4 * record - 2); }  // index
  std::string Bytes(std::string_view line_end = "\r\n") const {
    std::string out;
    for (const std::string& line : lines) out.append(line).append(line_end);
    return out;
  }
};

const std::string kUtf8Marker = "\xE2\x88\x9A\xE2\x81\xBF";  // √ⁿ

// The fixture in UTF-8: markers as √ⁿ, and headings with letters code page
// 437 has (é) and lacks (ł).
Fixture Utf8Fixture(int records = 260) {
  // Markers are replaced before any test adds lines of its own, so a test that inserts a marker
  // later must choose kUtf8Marker itself.
  Fixture fx(records);
  for (std::string& line : fx.lines) {
    if (line == kMarker) line = kUtf8Marker;
  }
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // letter e would become part of the escape. Other literals in these tests are split for the same
  // reason.
  fx.lines[Fixture::Heading(1)] = "Ren\xC3\xA9" "e Fl\xC3\xA9max (1888-1963)";
  fx.lines[Fixture::Heading(2)] = "Stanis\xC5\x82" "aw Quill (b. 1921)";
  return fx;
}

// One message to a line, each with its line feed, so "" means that there was no message at all,
// and an exact comparison also fixes the messages' order.
std::string Joined(const IndexResult& result) {
  std::string out;
  for (const std::string& m : result.messages) out += m + "\n";
  return out;
}

TEST(IndexCatalogue, PrintsTheShippedTableFromTheShippedFile) {
  const std::string data = SourceFile("sf.txt");
  const std::string expected = SourceFile("catalogue.tsv");
  // Stops here with a hint when the data folder is not where it was looked for, instead of failing
  // further down with a comparison of two long texts.
  ASSERT_FALSE(data.empty() || expected.empty()) << "data/ not found: is TOMELOOM_SOURCE_DIR set?";
  IndexResult result = IndexCatalogue(data, "sf.txt");
  EXPECT_EQ(Joined(result), "");
  EXPECT_EQ(result.errors + result.warnings, 0);
  EXPECT_EQ(TableText(result.rows), expected);
}

// The lines must be the ones the program counts, or every start line is off.
TEST(SplitCatalogueLines, CountsLinesAsTheProgramsReaderDoes) {
  // The text mixes CR LF, CR alone and LF alone, with empty lines between and a line of 300 bytes.
  // "three\r\r\n" is the subtle part: the first CR ends "three", and the CR LF after it ends an
  // empty line of its own.
  std::string bytes = "one\r\ntwo\rthree\r\r\nlone\nLF\r\n" + std::string(300, 'x') +
                      "\r\n\r\nlast\r\n\r\n" + kMarker + " end\r\nno CR at the end";
  // The three ways a text may stop: in the middle of a line, after a line end, and at a 0x1A with
  // more bytes behind it. A final line end must not count as one more empty line, and nothing
  // after the 0x1A may count.
  const std::string tails[] = {"", "\r\n", "\r\n\x1A gone\r\n"};
  for (const std::string& tail : tails) {
    SCOPED_TRACE(tail);
    const std::string whole = bytes + tail;
    TempFolder folder;
    folder.Write("sf.txt", whole);
    StartFiles();
    TextFile file;
    BindFile(file, ShortString("sf.txt"));
    // The reader has to take CR and LF alone as line ends as well, or it would count fewer lines
    // than the splitter does.
    file.any_line_end = true;
    OpenForReading(file);
    std::vector<std::string> read;
    for (;;) {
      ShortString line;
      ReadLine(file, line);
      // An empty line read as the text ends is no line, only the sign that nothing was left. A
      // last line without a line end does count, so it is stored first and the loop is left by the
      // second test.
      if (file.text_ended && line.empty()) break;
      read.push_back(line.str());
      if (file.text_ended) break;
    }
    CloseFile(file);
    ASSERT_EQ(IoStatus, 0);

    std::vector<std::string> split;
    for (std::string_view line : SplitCatalogueLines(whole)) {
      // The reader's ShortString keeps 255 bytes of a line while the splitter hands out whole
      // lines, so the split ones are shortened for the comparison.
      split.emplace_back(line.substr(0, 255));
    }
    EXPECT_EQ(split, read);
    // Index 6 is the long line, after one, two, three, an empty line, lone and LF.
    EXPECT_EQ(SplitCatalogueLines(whole)[6].size(), 300u);  // kept whole
  }
}

// For a heading that is accepted, text is the whole menu text expected. In the tables of bad
// headings it is only a part that the problem's wording must contain.
struct HeadingCase {
  const char* heading;
  const char* text;
};

// The name stops at the first of " (", " - " and ", ", runs of blanks and tabs become one blank,
// and one blank is put in front. "Felix Meast (pseudonym of Jasper Quisol, b. 1958)" has its real
// name ended by the comma and placed first: " Jasper Quisol [Felix Meast]". A name all in capitals
// is recased, with small words such as "of" and "and" left low. Letters of code page 437 become
// ASCII, one letter sometimes giving two: 0x92 is Æ and gives AE, 0xE1 gives ss.
const HeadingCase kHeadings[] = {
    {"Ada Quillon (1910-1996), Australian", " Ada Quillon"},
    {"Ada Quillon, Australian - also engineer", " Ada Quillon"},
    {"Ada Quillon - also engineer", " Ada Quillon"},
    {"Ada Quillon", " Ada Quillon"},
    {"H. K. Baick (1902-1983)", " H. K. Baick"},
    {"Ursula K. Le Guin (b. 1929)", " Ursula K. Le Guin"},
    {"Jean-Paul Marr-Quillon (b. 1940)", " Jean-Paul Marr-Quillon"},
    {"Sten Bearley & S. W. Chastholt - joint works", " Sten Bearley & S. W. Chastholt"},
    {"Felix Meast (pseudonym of Jasper Quisol, b. 1958)", " Jasper Quisol [Felix Meast]"},
    {"Felix Meast (pseudonym of Jasper Quisol)", " Jasper Quisol [Felix Meast]"},
    {"FILMS AND SERIALS - screen versions of catalogued books", " Films and Serials"},
    {"THE LORD OF THE RINGS AND OTHERS", " The Lord of the Rings and Others"},
    {"E. E. SMITH (1890-1965)", " E. E. Smith"},
    {"Ren\x82" "e Fl\x88max (1888-1963), Scottish", " Renee Flemax"},
    {"\x8E" "sa Gr\x94n & Bj\x94rn \x92" "rl\xE1 - joint works", " Asa Gron & Bjorn AErlss"},
    {"  Ada \t Quillon\t(b. 1950)", " Ada Quillon"},
    {"Ada Quillon\t, Australian", " Ada Quillon"},
};

// In UTF-8 every letter stays as written, marks and wide characters too; a
// name in capitals is capitalised by Unicode case (a final sigma as such).
const HeadingCase kUtf8Headings[] = {
    {"\u0421\u0442\u0430\u043D\u0438\u0441\u043B\u0430\u0432 \u041B\u0435\u043C (1921-2006)",
     " \u0421\u0442\u0430\u043D\u0438\u0441\u043B\u0430\u0432 \u041B\u0435\u043C"},
    {"\u039D\u0399\u039A\u039F\u03A3 \u039A\u0391\u0396\u0391\u039D\u03A4\u0396\u0391\u039A\u0397\u03A3 (1883-1957)",
     " \u039D\u03B9\u03BA\u03BF\u03C2 \u039A\u03B1\u03B6\u03B1\u03BD\u03C4\u03B6\u03B1\u03BA\u03B7\u03C2"},
    {"\u0141ucja Zo\u0065\u0308 - joint", " \u0141ucja Zo\u0065\u0308"},
    {"\u5218\u6148\u6B23 (b. 1963), \u4E2D\u56FD", " \u5218\u6148\u6B23"},
    {"KAREL \u010CAPEK AND OTHERS", " Karel \u010Capek and Others"},
    {"Ren\u00E9e Fl\u00E9max (pseudonym of Bo\u017Eena Quill)", " Bo\u017Eena Quill [Ren\u00E9e Fl\u00E9max]"},
};

// A heading that converts must leave the problem empty as well as give the text, since callers
// tell success from failure by the problem.
TEST(MenuTextOfHeading, MakesTheMenuTextFromTheHeadingsName) {
  for (bool utf8 : {false, true}) {
    // The two tables differ in length and so in type; as spans they share one type, which the
    // conditional expression needs.
    for (const HeadingCase& c : utf8 ? std::span<const HeadingCase>(kUtf8Headings) : std::span<const HeadingCase>(kHeadings)) {
      SCOPED_TRACE(c.heading);
      std::string problem;
      std::string text = MenuTextOfHeading(c.heading, &problem, utf8);
      EXPECT_EQ(problem, "");
      EXPECT_EQ(text, c.text);
    }
  }
}

// Byte positions count from 1, so the first 0xC4 after "Ada " is byte 5, and of two bad bytes the
// first is named. Bytes that would form a UTF-8 letter get a hint about the encoding, because in
// code page 437 they are no letters.
const HeadingCase kBadHeadings[] = {
    {"Ada \xC4\xC4 Quillon (b. 1950)",
     "byte 0xC4 (\u2500) at byte 5 of the heading is not a letter"},
    {"Ren\xC3\xA9" "e Quillon", "looks like UTF-8, but it is not valid UTF-8 throughout"},
    {"Ada\x01Quillon", "control byte 0x01 at byte 4"},
    {", Australian", "names nothing before its first ' (', ' - ' or ', '"},
    {"Felix Meast (pseudonym of Jasper Quisol", "is not ended by ',' or ')'"},
    {"Felix Meast (pseudonym of , b. 1958)", "no real name after '(pseudonym of'"},
};

// Valid UTF-8 is not enough: U+0085 is a control and U+200E an invisible direction mark, and both
// are refused by their code. In the last row 0xC3 opens a two-byte character but a blank follows,
// so it is reported as a byte and not as a character.
const HeadingCase kBadUtf8Headings[] = {
    {"Ada \xC2\x85 Quillon", "control character U+0085 at byte 5 of the heading is not one that"},
    {"Ada \xE2\x80\x8E Quillon", "character U+200E at byte 5"},
    {"Ada \xC3 Quillon", "byte 0xC3 at byte 5 of the heading is not UTF-8"},
};

// Looks only at the problem, not at the returned text. A refused heading can still yield a text to
// name its row by, as " Ada ? Quill" does in the messages expected further down.
TEST(MenuTextOfHeading, NamesWhatCannotBecomeAMenuText) {
  for (bool utf8 : {false, true}) {
    for (const HeadingCase& c : utf8 ? std::span<const HeadingCase>(kBadUtf8Headings) : std::span<const HeadingCase>(kBadHeadings)) {
      SCOPED_TRACE(c.heading);
      std::string problem;
      MenuTextOfHeading(c.heading, &problem, utf8);
      EXPECT_NE(problem.find(c.text), std::string::npos) << problem;
    }
  }
}

// The forms that indexing and the table check both hold menu texts to.
struct FormCase {
  const char* text;
  bool joint;      // JointFormHolds
  bool pseudonym;  // PseudonymFormHolds
};

// Each check looks at its own sign only, so a text with a broken '&' still passes the pseudonym
// check, one with broken brackets still passes the joint check, and a plain name passes both. A
// joint text needs exactly one " & " with a name right against each side, so three names or a
// doubled blank fail. A pseudonym needs a name in front, a filled bracket and nothing after it;
// two blanks before the bracket are accepted.
const FormCase kForms[] = {
    {" Ada Quillon", true, true},
    {" X & B", true, true},
    {" Sten Bearley & S. W. Chastholt", true, true},
    {" Ada & Bo & Cy", false, true},
    {" Ada &", false, true},
    {" Ada & ", false, true},
    {" & Bo", false, true},
    {" Ada  & Bo", false, true},
    {" Ada &  Bo", false, true},
    {" Ada &Bo", false, true},
    {" Jasper Quisol [Felix Meast]", true, true},
    {" Al [B]", true, true},
    {" Al  [B]", true, true},
    {" Al []", true, false},
    {" Al [ B]", true, false},
    {" [B]", true, false},
    {" Al [B] Cy", true, false},
    {" Al [B] [C]", true, false},
    {" Al B]", true, false},
    {" Al [B", true, false},
};

TEST(MenuTextForms, AJointEntryAndAPseudonymTakeOneFormEach) {
  for (const FormCase& c : kForms) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(JointFormHolds(c.text), c.joint);
    EXPECT_EQ(PseudonymFormHolds(c.text), c.pseudonym);
  }
}

TEST(IndexCatalogue, FindsEveryRecordAfterTheHeader) {
  Fixture fx;
  fx.lines[Fixture::Heading(7) + 1] = "";  // a blank book line is no record's end
  fx.lines[Fixture::Heading(8) + 1] = "\xFB";  // nor is 0xFB alone
  fx.lines.insert(fx.lines.end(), {"", "  ", ""});  // blank lines after the last marker
  IndexResult result = IndexCatalogue(fx.Bytes(), "sf.txt");
  EXPECT_EQ(Joined(result), "");
  ASSERT_EQ(result.rows.size(), 260u);
  EXPECT_EQ(result.rows[0].text, " Ada Quill001");
  EXPECT_EQ(result.rows[0].start_line, 4u);
  EXPECT_EQ(result.rows[259].text, " Ada Quill260");
  EXPECT_EQ(result.rows[259].start_line, 4u * 260);
  IndexRows two;
  two.push_back(result.rows[0]);
  two.push_back(result.rows[1]);
  // The table has one line for each row: the text with its leading blank, a tab, the start line
  // and a line feed.
  EXPECT_EQ(TableText(two), " Ada Quill001\t4\n Ada Quill002\t8\n");
}

TEST(IndexCatalogue, TakesTheHeaderLengthItIsGiven) {
  for (int header : {0, 1, 5}) {
    SCOPED_TRACE(header);
    Fixture fx;
    // Takes the fixture's own two header lines away first, so that exactly the wanted number
    // stands before the first heading. That heading is then on line header + 1 and its row starts
    // at header + 2, or 2 when there is no header.
    fx.lines.erase(fx.lines.begin(), fx.lines.begin() + 2);
    for (int i = 0; i < header; ++i) fx.lines.insert(fx.lines.begin(), "header line");
    IndexResult result = IndexCatalogue(fx.Bytes(), "sf.txt", header);
    EXPECT_EQ(Joined(result), "");
    ASSERT_EQ(result.rows.size(), 260u);
    EXPECT_EQ(result.rows[0].start_line, static_cast<uint32_t>(header + 2));
  }
}

struct CutCase {
  const char* heading;
  const char* text;
};

// The room is 38 bytes, the leading blank included, and the cut must leave a well-formed text. In
// the second row 38 bytes would end in " &", so that goes too and 36 bytes remain. In the third
// the pen name is shortened to keep the closing bracket as the 38th byte. In the fourth the real
// name already takes 37 bytes, which leaves no room for a bracketed name, so the bracket is
// dropped whole.
const CutCase kCuts[] = {
    {"Edwin Kestrel Gristho & Lucian Sorrel Crastley - joint works",
     " Edwin Kestrel Gristho & Lucian Sorrel"},
    {"Edwin Kestrel Gristhomore-Lancaster & Lucian Crastley",
     " Edwin Kestrel Gristhomore-Lancaster"},
    {"Felicity Mearstone-Hallam (pseudonym of Jasper Quisol)",
     " Jasper Quisol [Felicity Mearstone-Ha]"},
    {"Felix Meast (pseudonym of Jasper Quisolvanderlingenhallamstone)",
     " Jasper Quisolvanderlingenhallamstone"},
};

TEST(IndexCatalogue, CutsALongTextTo38BytesWithAWarning) {
  for (const CutCase& c : kCuts) {
    SCOPED_TRACE(c.heading);
    Fixture fx;
    fx.lines[Fixture::Heading(9)] = c.heading;
    IndexResult result = IndexCatalogue(fx.Bytes(), "sf.txt");
    EXPECT_EQ(result.errors, 0) << Joined(result);
    EXPECT_EQ(result.warnings, 1);
    ASSERT_EQ(result.rows.size(), 260u);
    EXPECT_EQ(result.rows[8].text, c.text);
    EXPECT_LE(result.rows[8].text.size(), 38u);
    EXPECT_NE(Joined(result).find("warning: sf.txt line 35, row 9 ("), std::string::npos);
    EXPECT_NE(Joined(result).find("bytes long and is cut to 38"), std::string::npos);
  }
}

// In UTF-8 the room is 38 columns, and a cut falls between characters: a wide
// one that would take the 38th and a 39th column goes.
TEST(IndexCatalogue, CutsALongUtf8TextTo38ColumnsWithAWarning) {
  // Three kinds of character whose bytes and columns differ: 3 bytes in two columns, 2 bytes in
  // one, and a letter with a combining accent, 3 bytes in one. After the leading blank, 18 wide
  // ones reach column 37 and a 19th would need 38 and 39, so it is left out. Of the other two
  // kinds 37 fit, and an accent must not be parted from its letter.
  std::string wide, cyrillic, marked;
  for (int k = 0; k < 20; ++k) wide += "\u5218";
  for (int k = 0; k < 45; ++k) cyrillic += "\u0436";
  for (int k = 0; k < 45; ++k) marked += "e\u0301";
  const struct {
    std::string heading;
    std::string text;
  } cases[] = {{wide + " (b. 1950)", " " + wide.substr(0, 18 * 3)},
               {cyrillic, " " + cyrillic.substr(0, 37 * 2)},
               {marked, " " + marked.substr(0, 37 * 3)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heading);
    // The markers have to be in UTF-8 as well, or the file would not be taken for UTF-8 and the
    // width would be counted in bytes.
    Fixture fx = Utf8Fixture();
    fx.lines[Fixture::Heading(9)] = c.heading;
    IndexResult result = IndexCatalogue(fx.Bytes(), "sf.txt");
    EXPECT_EQ(result.errors, 0) << Joined(result);
    ASSERT_EQ(result.rows.size(), 260u);
    EXPECT_EQ(result.rows[8].text, c.text);
    EXPECT_NE(Joined(result).find("columns wide and is cut to 38 columns"), std::string::npos) << Joined(result);
  }
}

// One way to spoil a sound catalogue. The change works on a fresh Fixture, so the cases do not
// affect each other.
struct BrokenCase {
  const char* name;
  void (*change)(Fixture&);
  std::vector<const char*> expected;  // all in one message line
  // The rows still expected in spite of the error: a faulty record keeps its row, so later rows
  // keep their numbers.
  size_t rows;
};

const BrokenCase kBroken[] = {
    {"no end markers at all",
     [](Fixture& fx) {
       for (std::string& line : fx.lines) if (line == kMarker) line = "   ---";
     },
     {"error: sf.txt line 3: the record that begins here has no end marker, and no line"}, 0},
    {"a marker before any heading",
     [](Fixture& fx) { fx.lines.insert(fx.lines.begin() + 2, kMarker); },
     {"error: sf.txt line 3: an end marker where a record's heading should be, right after "
      "the header"},
     260},
    {"two markers in a row",
     [](Fixture& fx) { fx.lines.insert(fx.lines.begin() + Fixture::Heading(5), kMarker + "x"); },
     {"sf.txt line 19: an end marker where a record's heading should be, right after the end "
      "marker on line 18"},
     260},
    {"a blank line between records",
     [](Fixture& fx) { fx.lines.insert(fx.lines.begin() + Fixture::Heading(5), "\t"); },
     {"error: sf.txt line 19: a blank line where a record's heading should be"}, 260},
    {"a heading longer than 255 bytes",
     [](Fixture& fx) { fx.lines[Fixture::Heading(3)] += std::string(250, '-'); },
     {"error: sf.txt line 11, row 3 ( Ada Quill003): the heading is 276 bytes long",
      "reads only the first 255 bytes"},
     260},
    {"a byte with no letter in a heading",
     [](Fixture& fx) { fx.lines[Fixture::Heading(4)] = "Ada \xDB Quill (b. 1950)"; },
     {"error: sf.txt line 15, row 4 ( Ada ? Quill): byte 0xDB", "at byte 5 of the heading"}, 260},
    {"the last record without its marker", [](Fixture& fx) { fx.lines.pop_back(); },
     {"error: sf.txt line 1039, row 260 ( Ada Quill260): the record that begins here has no end "
      "marker before the end of the file"},
     260},
    {"the text ends at 0x1A inside the last record",
     [](Fixture& fx) { fx.lines[fx.lines.size() - 2] = "   Book\x1A"; },
     {"row 260", "has no end marker before the end of the file (a byte 0x1A ends the text "
                  "after line 1041)"},
     260},
    {"blank lines then a heading", [](Fixture& fx) {
       fx.lines.insert(fx.lines.begin() + Fixture::Heading(5), {"", " "});
     },
     {"error: sf.txt line 20: a blank line where a record's heading should be, right after the "
      "end marker on line 18"},
     260},
    {"end markers in UTF-8 in a file that is not UTF-8",
     [](Fixture& fx) {
       // This é is valid UTF-8, so the message must pass it over and name the byte on the later
       // line.
       fx.lines[Fixture::Heading(3) + 1] = "   Caf\xC3\xA9";
       fx.lines[Fixture::Heading(9) + 1] = "   Caf\x82";
       for (std::string& line : fx.lines) if (line == kMarker) line = "\xE2\x88\x9A\xE2\x81\xBF";
     },
     {"error: sf.txt line 6: an end marker written in UTF-8, but the file is not valid UTF-8: "
      "byte 0x82 at byte 7 of line 36"},
     0},
    {"a UTF-8 file with end markers in code page 437",
     [](Fixture& fx) { fx.lines[Fixture::Heading(1)] = "Ren\xC3\xA9" "e Fl\xC3\xA9max (1888-1963)"; },
     {"error: sf.txt line 3, row 1 ( Ren??e Fl??max): byte 0xC3", "not valid UTF-8 throughout: byte 0xFB at "
      "byte 1 of line 6, an end marker in code page 437 (in UTF-8 it is \u221A\u207F), is none of its characters"},
     260},
    {"a marker in the header", [](Fixture& fx) { fx.lines[1] = kMarker; },
     {"error: sf.txt line 2: an end marker in the header, which is the first 2 lines of the file"},
     260},
    {"nothing after the header", [](Fixture& fx) { fx.lines.resize(2); },
     {"error: sf.txt: has 2 lines, so no record follows the header of 2 lines"}, 0},
    {"three names joined",
     [](Fixture& fx) { fx.lines[Fixture::Heading(6)] = "Al Ro & Bo Ek & Cy Lu - joint works"; },
     {"row 6 ( Al Ro & Bo Ek & Cy Lu): the menu text has a '&' that does not stand between"},
     260},
    {"brackets inside a name",
     [](Fixture& fx) { fx.lines[Fixture::Heading(6)] = "Ada [Q] Quill (b. 1950)"; },
     {"row 6 ( Ada [Q] Quill)", "square brackets that are not one ' [pseudonym]'"}, 260},
};

// Asks only for some error and for one message that fits, since a single fault may lead to further
// messages.
TEST(IndexCatalogue, ReportsAMalformedFileNamingTheLine) {
  for (const BrokenCase& c : kBroken) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    c.change(fx);
    IndexResult result = IndexCatalogue(fx.Bytes(), "sf.txt");
    EXPECT_GT(result.errors, 0);
    EXPECT_EQ(result.rows.size(), c.rows);
    bool found = false;
    for (const std::string& message : result.messages) {
      // Starts afresh for each message, so the expected parts must all stand in the same one;
      // parts spread over several messages do not count.
      bool all = true;
      for (const char* part : c.expected) all = all && message.find(part) != std::string::npos;
      found = found || all;
    }
    EXPECT_TRUE(found) << Joined(result);
  }
}

TEST(IndexCatalogue, ReportsMoreRecordsThanTheMenuTakes) {
  for (int records : {1, 100000, 100002}) {
    SCOPED_TRACE(records);
    IndexResult result = IndexCatalogue(Fixture(records).Bytes(), "sf.txt");
    EXPECT_EQ(result.rows.size(), std::min<size_t>(records, 100001));  // the rest is not kept
    EXPECT_EQ(result.records, static_cast<uint64_t>(records));
    if (records <= 100000) {
      EXPECT_EQ(Joined(result), "");
      // The start line here is 400000, which would come out wrong if it passed through a 16-bit
      // number.
      EXPECT_EQ(result.rows.back().start_line, 4u * records);  // past 65535 as well
    } else {
      EXPECT_EQ(Joined(result), "error: sf.txt: holds 100002 records, but the author menu takes "
                                "at most 100000; the 100001st record begins at line 400003\n"
                                "note: sf.txt: only the first 100001 of its 100002 records were checked: "
                                "the errors and warnings of the rest are not counted\n");
    }
  }
}

// A long catalogue's menu texts are made in several runs at once; its
// messages still come in line order, each naming its own row.
TEST(IndexCatalogue, TellsALongCataloguesRowsInLineOrder) {
  // The faults lie thousands of records apart so that they can fall to different runs. Comparing
  // the complete text shows both that the messages come in line order and that there are no
  // others.
  Fixture fx(30000);
  fx.lines[Fixture::Heading(5)] = "Ada \xDB Quill (b. 1950)";
  fx.lines[Fixture::Heading(9000)] = "Edwin Kestrel Gristho & Lucian Sorrel Crastley - joint works";
  fx.lines[Fixture::Heading(20000)] = "Al Ro & Bo Ek & Cy Lu - joint works";
  fx.lines.insert(fx.lines.begin() + Fixture::Heading(25000), "");
  IndexResult result = IndexCatalogue(fx.Bytes(), "sf.txt");
  ASSERT_EQ(result.rows.size(), 30000u);
  EXPECT_EQ(Joined(result),
            "error: sf.txt line 19, row 5 ( Ada ? Quill): byte 0xDB (\u2588) at byte 5 of the heading is not a "
            "letter that the menu can show in ASCII\n"
            "warning: sf.txt line 35999, row 9000 ( Edwin Kestrel Gristho & Lucian Sorrel): the menu text ' Edwin "
            "Kestrel Gristho & Lucian Sorrel Crastley' is 47 bytes long and is cut to 38\n"
            "error: sf.txt line 79999, row 20000 ( Al Ro & Bo Ek & Cy Lu): the menu text has a '&' that does not "
            "stand between two names as 'name & name'\n"
            "error: sf.txt line 99999: a blank line where a record's heading should be, right after the end marker "
            "on line 99998\n");
  EXPECT_EQ(result.rows[29999].text, " Ada Quill30000");
}

// The offset of every row is where the program's reader finds its heading.
TEST(IndexCatalogue, ReadsEveryLineEndInEitherCode) {
  struct Case {
    const char* name;
    bool utf8;
    const char* line_end;
  };
  const Case cases[] = {{"code page 437, CR LF", false, "\r\n"},
                        {"UTF-8, LF", true, "\n"},
                        {"UTF-8, CR", true, "\r"},
                        {"code page 437, LF", false, "\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx = c.utf8 ? Utf8Fixture() : Fixture();
    TempFolder folder;
    folder.Write("own.txt", fx.Bytes(c.line_end));
    IndexResult result = IndexCatalogue(folder.Read("own.txt"), "own.txt");
    EXPECT_EQ(Joined(result), "");
    EXPECT_EQ(result.utf8, c.utf8);
    ASSERT_EQ(result.rows.size(), 260u);
    EXPECT_EQ(result.rows[0].text, c.utf8 ? " Ren\xC3\xA9" "e Fl\xC3\xA9max" : " Ada Quill001");
    EXPECT_EQ(result.rows[1].text, c.utf8 ? " Stanis\xC5\x82" "aw Quill" : " Ada Quill002");
    EXPECT_EQ(result.rows[259].start_line, 1040u);

    StartFiles();
    TextFile file;
    BindHostName(file, "own.txt");
    file.any_line_end = true;
    // The reader takes the encoding from the indexer's result and not from the case, as the two
    // have to agree for a line to be read back unchanged.
    file.utf8 = result.utf8;
    OpenForReading(file);
    // The first two rows and the last two: an error that adds up line by line would show at the
    // end even if the start were right. Row r is record r + 1.
    for (size_t r : {0u, 1u, 258u, 259u}) {
      SeekText(file, result.rows[r].offset);
      std::string line;
      ReadLine(file, line);
      EXPECT_EQ(line, fx.lines[Fixture::Heading(static_cast<int>(r) + 1)]) << r;
    }
    CloseFile(file);
    EXPECT_EQ(IoStatus, 0);
  }
}

// The file is read in pieces: a CR LF, a UTF-8 character, a marker or a byte
// order mark split between two must give what the whole gives.
TEST(CatalogueScanner, GivesTheSameWhateverThePieces) {
  // One small file holds what is awkward at an edge: a byte order mark, two-byte and three-byte
  // characters, CR LF, a blank line and a marker out of place, and a 0x1A with bytes after it.
  Fixture fx = Utf8Fixture(40);
  fx.lines[Fixture::Heading(7)] = "Ada \xC2\x85 Quill";  // U+0085, a control: an error
  fx.lines.insert(fx.lines.begin() + Fixture::Heading(9), {"", kUtf8Marker});
  fx.lines.erase(fx.lines.begin(), fx.lines.begin() + 2);  // the mark goes before a heading
  const std::string bytes = "\xEF\xBB\xBF" + fx.Bytes() + "\x1A tail";
  const IndexResult whole = IndexCatalogue(bytes, "sf.txt", 0);
  ASSERT_TRUE(whole.utf8);
  ASSERT_EQ(whole.rows.size(), 40u);
  EXPECT_EQ(whole.rows[0].text, " Ren\xC3\xA9" "e Fl\xC3\xA9max");
  // The byte order mark's three bytes count in the offset but are no part of the first heading.
  EXPECT_EQ(whole.rows[0].offset, 3u);
  // The errors are the control character in record 7 and the two lines put in before record 9. The
  // one warning is for the bytes after the 0x1A.
  EXPECT_EQ(whole.errors, 3) << Joined(whole);
  EXPECT_EQ(whole.warnings, 1);
  for (size_t piece : {1u, 2u, 3u, 5u, 7u, 4096u}) {
    SCOPED_TRACE(piece);
    CatalogueScanner scanner(0);
    // Pieces must be fed in file order, and Finish called after the last. The last piece may be
    // shorter, as substr stops at the end. A piece of one byte parts every sequence there is, so
    // the scanner has to carry its state from one call to the next.
    for (size_t at = 0; at < bytes.size(); at += piece) scanner.Feed(std::string_view(bytes).substr(at, piece));
    IndexResult result = scanner.Finish("sf.txt");
    EXPECT_EQ(Joined(result), Joined(whole));
    EXPECT_EQ(result.utf8, whole.utf8);
    ASSERT_EQ(result.rows.size(), whole.rows.size());
    for (size_t r = 0; r < whole.rows.size(); ++r) {
      EXPECT_EQ(result.rows[r].text, whole.rows[r].text);
      EXPECT_EQ(result.rows[r].start_line, whole.rows[r].start_line);
      EXPECT_EQ(result.rows[r].offset, whole.rows[r].offset);
    }
  }
}

// A book line that breaks the UTF-8 is named, wherever the pieces end: one
// that began before the fault was found is not passed over untold.
TEST(CatalogueScanner, NamesTheLineOfAFaultWhateverThePieces) {
  const std::string bytes = "H\nh\nR\n\n\nBo \xE2\x88 -\n  Caf\xC3\xA9 [C]\n\u221A\u207F\nNext (b. 1950)\n\u221A\u207F\n";
  const IndexResult whole = IndexCatalogue(bytes, "f", 2);
  EXPECT_NE(Joined(whole).find("byte 0xE2 at byte 4 of line 6 is none of its characters"), std::string::npos)
      << Joined(whole);
  // Sixteen sizes move the edges through the short text, so that they fall before, inside and
  // after the broken character.
  for (size_t piece = 1; piece <= 16; ++piece) {
    SCOPED_TRACE(piece);
    CatalogueScanner scanner(2);
    for (size_t at = 0; at < bytes.size(); at += piece) scanner.Feed(std::string_view(bytes).substr(at, piece));
    EXPECT_EQ(Joined(scanner.Finish("f")), Joined(whole));
  }
}

// A file whose markers are in UTF-8 but which is not UTF-8 throughout is
// refused, naming the first byte that is not, rather than read as code page
// 437 with no marker at all.
TEST(IndexCatalogue, TakesValidUtf8WithWideCharactersAsUtf8) {
  struct Case {
    const char* name;
    std::string marker;
    std::string book_line;
    bool utf8;
    const char* error;  // "" for none
  };
  // The marker decides how a file is meant. With markers in code page 437 a stray é in UTF-8 does
  // no harm, but with UTF-8 markers a single bad byte stops the whole file. Bad here includes
  // sequences that look well formed: 0xED 0xA0 0x80 would be a surrogate, and 0xC0 0xAF is a
  // two-byte spelling of a character that needs only one. In the third row 0xE9 comes after nine
  // bytes and is followed by a plain t.
  const Case cases[] = {
      {"code page 437", kMarker, "   Caf\x82 \xC3\xA9", false, ""},
      {"UTF-8", kUtf8Marker, "   Caf\xC3\xA9 \xF0\x9F\x98\x80", true, ""},
      {"UTF-8 but for one byte", kUtf8Marker, "   Caf\xC3\xA9 \xE9t\xC3\xA9", false,
       "byte 0xE9 at byte 10 of line 20 is none of its characters"},
      {"a surrogate is no UTF-8", kUtf8Marker, "   \xED\xA0\x80", false, "byte 0xED at byte 4"},
      {"an overlong form is no UTF-8", kUtf8Marker, "   \xC0\xAF", false, "byte 0xC0 at byte 4"},
      {"a character cut short", kUtf8Marker, "   \xE2\x88", false, "byte 0xE2 at byte 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    for (std::string& line : fx.lines) {
      if (line == kMarker) line = c.marker;
    }
    fx.lines[Fixture::Heading(5) + 1] = c.book_line;
    IndexResult result = IndexCatalogue(fx.Bytes(), "sf.txt");
    EXPECT_EQ(result.utf8, c.utf8);
    if (*c.error == '\0') {
      EXPECT_EQ(Joined(result), "");
    } else {
      EXPECT_EQ(result.errors, 1);
      EXPECT_NE(Joined(result).find("error: sf.txt line 6: an end marker written in UTF-8"),
                std::string::npos);
      EXPECT_NE(Joined(result).find(c.error), std::string::npos) << Joined(result);
    }
  }
}

TEST(IndexCatalogueFile, RefusesWhatIsNoRegularFile) {
  TempFolder folder;
  folder.Write("own.txt", Utf8Fixture(3).Bytes("\n"));
  std::filesystem::create_directory(folder.path() / "folder");
  // Opening a FIFO for reading normally waits until something opens it for writing, and nothing
  // does so here. The call has to refuse it without waiting, or this test would hang.
  ASSERT_EQ(mkfifo((folder.path() / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    const char* problem;
  };
  const Case cases[] = {{"missing.txt", "cannot be read: No such file or directory"},
                        {"folder", "is a folder, not a catalogue file"},
                        {"fifo", "is not a regular file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexResult result;
    std::string problem;
    EXPECT_FALSE(IndexCatalogueFile(c.name, kIndexHeaderLines, &result, &problem));
    // Position 0 means that the problem begins with these words, not merely that it contains them.
    EXPECT_EQ(problem.find(c.problem), 0u) << problem;
  }
  IndexResult result;
  std::string problem;
  ASSERT_TRUE(IndexCatalogueFile("own.txt", kIndexHeaderLines, &result, &problem)) << problem;
  EXPECT_TRUE(result.utf8);
  ASSERT_EQ(result.rows.size(), 3u);
  EXPECT_EQ(result.rows[2].offset, IndexCatalogue(folder.Read("own.txt"), "x").rows[2].offset);
}

// A file of many pieces, read by a thread of its own, gives what its bytes
// give held whole: also with its first fault of UTF-8, a 0x1A or a CR on a
// piece's edge, and with menu texts made while the code was still guessed.
TEST(IndexCatalogueFile, GivesWhatTheBytesGiveWholeAcrossPieces) {
  TempFolder folder;
  const std::string utf8 = Utf8Fixture(30000).Bytes("\n");
  // The edits below aim at edges of pieces of 131072 bytes. If the reader used another size the
  // comparison would still hold, but those edges would no longer be what it tests. The file has
  // some 2.1 million bytes, enough for about sixteen such pieces.
  const size_t piece = size_t{128} << 10;
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string late_fault = utf8;
  // 0xC0 occurs nowhere in UTF-8. Put more than three pieces in, it shows the file's encoding to
  // be wrong only after many menu texts could have been made as UTF-8.
  late_fault[late_fault.find("Book", 3 * piece + 50)] = '\xC0';
  std::string ended = utf8;
  // Ends the text at the first "Book" found from two bytes before an edge onwards, so everything
  // in the later pieces has to be ignored.
  ended[ended.find("Book", 2 * piece - 2)] = '\x1A';
  std::string cr_on_edge = Fixture(30000).Bytes("\r\n");
  const size_t cr = cr_on_edge.rfind("\r\n", piece - 1);
  // Blanks are put before the last CR LF that starts in the first piece, just enough to move its
  // CR to index piece - 1. The LF then opens the second piece, and the two must still count as one
  // line end.
  cr_on_edge.insert(cr, piece - 1 - cr, ' ');  // the CR the first piece's last byte
  ASSERT_EQ(cr_on_edge.substr(piece - 1, 2), "\r\n");
  std::string cut_character = utf8;
  const size_t lf = cut_character.rfind('\n', piece - 1);
  // Fills the line with x up to the piece's last byte but one, so that é has its first byte at
  // index piece - 1 and its second at index piece.
  cut_character.insert(lf, std::string(piece - 1 - lf, 'x') + "\xC3\xA9");  // across the pieces' edge
  ASSERT_EQ(cut_character.substr(piece - 1, 2), "\xC3\xA9");
  const Case cases[] = {{"utf8.txt", utf8},
                        {"late-fault.txt", late_fault},
                        {"ended.txt", ended},
                        {"cr-on-edge.txt", cr_on_edge},
                        {"cut-character.txt", cut_character}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.Write(c.name, c.bytes);
    IndexResult result;
    std::string problem;
    ASSERT_TRUE(IndexCatalogueFile((folder.path() / c.name).string(), kIndexHeaderLines, &result, &problem))
        << problem;
    // Given the same full path as the file, because the name is part of each message and the
    // messages are compared word for word.
    const IndexResult whole = IndexCatalogue(c.bytes, (folder.path() / c.name).string());
    EXPECT_EQ(Joined(result), Joined(whole));
    EXPECT_EQ(result.utf8, whole.utf8);
    ASSERT_EQ(result.rows.size(), whole.rows.size());
    for (size_t r = 0; r < whole.rows.size(); ++r) {
      // Asserts, and does not merely expect, so that a shift in the rows is reported once and not
      // for each of the 30000.
      ASSERT_EQ(result.rows[r].text, whole.rows[r].text) << r;
      ASSERT_EQ(result.rows[r].start_line, whole.rows[r].start_line) << r;
      ASSERT_EQ(result.rows[r].offset, whole.rows[r].offset) << r;
    }
  }
}

// A file read in chunks by several threads gives what its bytes give held
// whole, wherever the chunks' edges fall: in a CR LF, a character, a marker,
// a heading, a header longer than a chunk, a byte order mark, after a 0x1A.
// Each file below is also read with its bytes changed at random places.
TEST(CatalogueScanner, GivesTheSameFromAFileReadInChunks) {
  TempFolder folder;
  Fixture cp437(6);
  cp437.lines[Fixture::Heading(2)] = "Ren\x82" "e Fl\x82max (1888-1963)";
  cp437.lines[Fixture::Heading(3) + 1] = "   Book\xFF\x41x";
  cp437.lines[Fixture::Heading(4)] = "ADA \xDB QUILL";
  Fixture utf8 = Utf8Fixture(6);
  utf8.lines[Fixture::Heading(3) + 1] = "\xE2\x80\x94 a book \xC3\xA9";  // a line that begins as a marker may
  // Blank lines and a marker where a heading should be: messages about them name the line before,
  // which may lie in another chunk.
  utf8.lines.insert(utf8.lines.begin() + Fixture::Heading(4), {"", " \t", kUtf8Marker});
  Fixture long_header = Utf8Fixture(4);
  long_header.lines.insert(long_header.lines.begin() + 1, 30, "header \xC3\xA9");
  std::string mixed_ends = utf8.Bytes("\r\n");
  // Takes the CR out of one CR LF, then moves on at least 90 bytes before the next, so that LF
  // alone and CR LF alternate irregularly through the file.
  for (size_t at = mixed_ends.find("\r\n", 40); at != std::string::npos; at = mixed_ends.find("\r\n", at + 90)) {
    mixed_ends.erase(at, 1);
  }
  std::string cr_only = cp437.Bytes("\r");
  struct Case {
    const char* name;
    std::string bytes;
    int header;
  };
  const Case cases[] = {
      {"code page 437", cp437.Bytes(), 2},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + utf8.Bytes("\n"), 2},
      {"no header", utf8.Bytes("\n").substr(utf8.lines[0].size() + utf8.lines[1].size() + 2), 0},
      {"a header longer than a chunk", long_header.Bytes("\n"), 32},
      {"mixed line ends", mixed_ends, 2},
      {"CR alone", cr_only, 2},
      {"a 0x1A and bytes after it", utf8.Bytes("\r\n") + "\x1A" "Ed Late (b. 1950)\r\n" + kUtf8Marker, 2},
      {"a fault of UTF-8 in a book line", utf8.Bytes("\n").insert(300, "\xE2\x88 "), 2},
      {"a character cut short at the end", utf8.Bytes("\n") + "\xE2\x88", 2},
      {"no line end at the end", utf8.Bytes("\n") + "Ed Late", 2},
  };
  // The descriptor stays the caller's to close. It is closed before Finish, so FeedFile must have
  // read all it needs by the time it returns.
  auto read_in_chunks = [&](const std::string& path, int header, uint64_t chunk) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    CatalogueScanner scanner(header);
    std::string problem;
    EXPECT_TRUE(scanner.FeedFile(fd, &problem, chunk)) << problem;
    close(fd);
    return scanner.Finish(path);
  };
  // A failed assertion leaves only this lambda and not the test, so the files after it are still
  // tried. The table's text covers menu texts and start lines but not offsets, which is why those
  // are compared one by one.
  auto expect_same = [](const IndexResult& result, const IndexResult& whole) {
    ASSERT_EQ(Joined(result), Joined(whole));
    ASSERT_EQ(result.utf8, whole.utf8);
    ASSERT_EQ(result.records, whole.records);
    ASSERT_EQ(TableText(result.rows), TableText(whole.rows));
    for (size_t r = 0; r < whole.rows.size(); ++r) ASSERT_EQ(result.rows[r].offset, whole.rows[r].offset) << r;
  };
  // A fixed seed and unsigned arithmetic that wraps make each run change the same bytes, so a
  // failure can be repeated. The low bits of such a generator repeat after few steps, so the users
  // shift them away.
  uint32_t random = 12345;
  auto next = [&random] { return random = random * 1103515245u + 12345u; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> files = {c.bytes};
    // Six altered copies and the file itself make seven, each read with nine chunk sizes: 63 reads
    // a case. A change overwrites a byte and never adds one, so the length stays and the edges
    // fall at the same places.
    for (int k = 0; k < 6; ++k) {
      std::string changed = c.bytes;
      for (int n = 0; n < 3; ++n) {
        // Bytes that change the structure wherever they land: line ends, the end of the text, a
        // colour escape, the first byte of either marker and parts of UTF-8 characters. The last
        // two are harmless but can break a marker or a character.
        static const char kBytes[] = {'\r', '\n', '\x1A', '\xFF', '\xFB', '\xE2', '\x80', '\xC3', ' ', 'x'};
        changed[(next() >> 8) % changed.size()] = kBytes[(next() >> 8) % sizeof kBytes];
      }
      files.push_back(changed);
    }
    for (const std::string& bytes : files) {
      const std::string path = (folder.path() / "own.txt").string();
      folder.Write("own.txt", bytes);
      const IndexResult whole = IndexCatalogue(bytes, path, c.header);
      // With a chunk of one byte every line spans several chunks, while 301 bytes take in several
      // whole records.
      for (uint64_t chunk : {1u, 2u, 3u, 4u, 5u, 7u, 13u, 64u, 301u}) {
        SCOPED_TRACE(chunk);
        expect_same(read_in_chunks(path, c.header, chunk), whole);
      }
    }
  }
  // A chunk of more lines to tell than its reader keeps is split again by
  // the thread that takes it.
  Fixture markers(6000);
  // Every line after the header is now an error. Each marker takes 4 bytes with its CR LF, so a
  // chunk of 32768 bytes holds about 8192 lines to tell, and the 24000 of them need three chunks.
  for (size_t i = 2; i < markers.lines.size(); ++i) markers.lines[i] = kMarker;
  const std::string path = (folder.path() / "markers.txt").string();
  folder.Write("markers.txt", markers.Bytes());
  expect_same(read_in_chunks(path, 2, 32768), IndexCatalogue(markers.Bytes(), path));
}

// A file's name is bytes: in a message, none of them reaches the terminal as
// a command.
TEST(IndexCatalogueFile, NamesTheFileEscapedInEveryMessage) {
  TempFolder folder;
  // Holds an escape character, a bell and a byte that is no UTF-8. Messages must show them as
  // \033, \a and \377, and the plain characters between as they are.
  const std::string name = "own\x1B]2;OWNED\a\xFF.txt";
  Fixture fx(3);
  fx.lines[Fixture::Heading(2)] = "Al \xDB Ro (b. 1950)";
  folder.Write(name, fx.Bytes());
  IndexResult result;
  std::string problem;
  ASSERT_TRUE(IndexCatalogueFile(name, kIndexHeaderLines, &result, &problem)) << problem;
  ASSERT_EQ(result.messages.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // message begins with the text.
  EXPECT_EQ(result.messages[0].rfind("error: own\\033]2;OWNED\\a\\377.txt line 7, row 2 ( Al ? Ro): ", 0), 0u)
      << result.messages[0];
}

// The count covers all 260 * 4 = 1040 lines after the header, but only 100 messages are kept. One
// note for the other 940 makes 101.
TEST(IndexCatalogue, KeepsItsMessagesFewOnAWhollyWrongFile) {
  Fixture fx;
  for (size_t i = 2; i < fx.lines.size(); ++i) fx.lines[i] = kMarker;
  IndexResult result = IndexCatalogue(fx.Bytes(), "sf.txt");
  EXPECT_EQ(result.errors, 1040);  // every marker
  EXPECT_EQ(result.messages.size(), 101u);
  EXPECT_EQ(result.messages.back(), "note: 940 more messages were left out");
}

// A 0xFF that a record shows is a colour escape to the screen, which catalogues
// may use on purpose: each is told, with what the screen makes of it.
TEST(IndexCatalogue, WarnsAtEach0xFFThatARecordShows) {
  struct Case {
    const char* name;
    void (*change)(Fixture&);
    int warnings;
    std::vector<const char*> expected;  // each in a message of its own, in this order
  };
  // An escape is 0xFF, a colour byte and then the characters. In "   Book\xFF\x41x" the 0xFF is
  // byte 8 and 0x41 is taken as the colour. Three 0xFF in a row play three parts, namely escape,
  // colour and character, and each gets its own wording. The last three rows expect no warning,
  // since a record shows neither the header, nor its marker line, nor what lies past a line's
  // 255th byte.
  const Case cases[] = {
      {"in a book line", [](Fixture& fx) { fx.lines[Fixture::Heading(5) + 1] = "   Book\xFF\x41x"; }, 1,
       {"warning: sf.txt line 20, row 5 ( Ada Quill005): byte 0xFF at byte 8 is a colour escape when the "
        "record is shown: the byte after it (0x41) is not shown, and the rest of the row takes it as its colour"}},
      {"at a line's end", [](Fixture& fx) { fx.lines[Fixture::Heading(5) + 1] = "   Book\xFF"; }, 1,
       {"line 20, row 5 ( Ada Quill005): byte 0xFF at byte 8 is a colour escape when the record is shown: it "
        "ends the line, so the blank after it (0x20) is not shown"}},
      {"as an escape's colour and its character", [](Fixture& fx) { fx.lines[Fixture::Heading(5) + 1] = "\xFF\xFF\xFF"; },
       3,
       {"line 20, row 5 ( Ada Quill005): byte 0xFF at byte 1 is a colour escape",
        "line 20, row 5 ( Ada Quill005): byte 0xFF at byte 2 is the colour of the colour escape at byte 1",
        "line 20, row 5 ( Ada Quill005): byte 0xFF at byte 3 follows a colour escape's colour, so it is shown as a "
        "blank"}},
      {"in the last record's last line", [](Fixture& fx) { fx.lines[fx.lines.size() - 2] = "x\xFF\x1Ey"; }, 1,
       {"line 1041, row 260 ( Ada Quill260): byte 0xFF at byte 2 is a colour escape"}},
      {"past the 255 bytes read of a line",
       [](Fixture& fx) { fx.lines[Fixture::Heading(5) + 1] = std::string(255, 'x') + "\xFF"; }, 0, {}},
      {"in the header", [](Fixture& fx) { fx.lines[0] = "MY \xFF CATALOGUE"; }, 0, {}},
      {"after an end marker", [](Fixture& fx) { fx.lines[Fixture::Heading(5) + 3] += "\xFF"; }, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    c.change(fx);
    IndexResult result = IndexCatalogue(fx.Bytes(), "sf.txt");
    EXPECT_EQ(result.errors, 0) << Joined(result);
    EXPECT_EQ(result.warnings, c.warnings) << Joined(result);
    // Checked before the loop, which uses the expected parts' index on the messages. It also
    // proves that the cases without a warning give no message at all.
    ASSERT_EQ(result.messages.size(), c.expected.size()) << Joined(result);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_NE(result.messages[i].find(c.expected[i]), std::string::npos) << result.messages[i];
    }
  }
  // A file of nothing else is told in a hundred messages, and counted whole.
  Fixture fx(3);
  // Each of the 255 bytes is a warning of its own. The first 100 are told and the note stands for
  // the other 155, so the limit holds for warnings as it does for errors.
  fx.lines[Fixture::Heading(2) + 1] = std::string(255, '\xFF');
  IndexResult result = IndexCatalogue(fx.Bytes(), "sf.txt");
  EXPECT_EQ(result.warnings, 255);
  EXPECT_EQ(result.messages.size(), 101u);
  EXPECT_EQ(result.messages.back(), "note: 155 more messages were left out");
}

// Past the records that the menu takes, headings are found but not checked:
// the counts say so.
TEST(IndexCatalogue, SaysWhereCountingStopped) {
  // All 100005 headings are faulty, so the error count shows how many were checked: 100001, plus
  // one error for the number of records.
  Fixture fx(100005);
  for (int r = 1; r <= 100005; ++r) fx.lines[Fixture::Heading(r)] = "Ada \xDB Quill";
  IndexResult result = IndexCatalogue(fx.Bytes(), "sf.txt");
  EXPECT_EQ(result.records, 100005u);
  EXPECT_EQ(result.checked_records, 100001u);
  EXPECT_EQ(result.errors, 100002);  // each heading checked, and one for too many records
  EXPECT_EQ(CountingStopped(result), ", counting stopped after the 100001st record");
  EXPECT_NE(Joined(result).find("note: sf.txt: only the first 100001 of its 100005 records were checked: the "
                                "errors and warnings of the rest are not counted\n"),
            std::string::npos);
  // When every record was checked there is nothing to add, so the phrase is empty and can be
  // appended to a summary without a test.
  EXPECT_EQ(CountingStopped(IndexCatalogue(Fixture().Bytes(), "sf.txt")), "");
}

TEST(IndexCatalogue, WarnsOfBytesAfterA1A) {
  Fixture fx;
  std::string bytes = fx.Bytes() + "\x1A" "Ed Late (b. 1950)\r\n   Book\r\n" + kMarker + "\r\n";
  IndexResult result = IndexCatalogue(bytes, "sf.txt");
  EXPECT_EQ(result.errors, 0);
  EXPECT_EQ(Joined(result), "warning: sf.txt line 1043: a byte 0x1A ends the text here; the 32 "
                            "bytes after it are never read\n");
  EXPECT_EQ(IndexCatalogue(fx.Bytes() + "\x1A", "sf.txt").warnings, 0);  // the usual last byte
}

}  // namespace
}  // namespace tomeloom
