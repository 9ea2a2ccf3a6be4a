#include "app/catalogue_index.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

const std::string kMarker = "\xFB\xFC";

std::string SourceFile(const char* name) {
  const char* source = std::getenv("TOMELOOM_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(source ? source : "..") / "data" / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A catalogue in the program's format: two header lines, then records of a
// heading, two book lines and a marker. Record r's heading is line 4r - 1.
struct Fixture {
  std::vector<std::string> lines;

  explicit Fixture(int records = 260) {
    lines = {"MY CATALOGUE", "of authors"};
    for (int r = 1; r <= records; ++r) {
      char heading[40];
      std::snprintf(heading, sizeof heading, "Ada Quill%03d (b. 1950), UK", r);
      lines.insert(lines.end(), {heading, "   Book [1960]", "   Other [C] [1961]", kMarker});
    }
  }
  static size_t Heading(int record) { return static_cast<size_t>(4 * record - 2); }  // index
  std::string Bytes() const {
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
  }
};

std::string Joined(const IndexResult& result) {
  std::string out;
  for (const std::string& m : result.messages) out += m + "\n";
  return out;
}

TEST(IndexCatalogue, PrintsTheShippedTableFromTheShippedFile) {
  const std::string data = SourceFile("sf.txt");
  const std::string expected = SourceFile("catalogue.tsv");
  ASSERT_FALSE(data.empty() || expected.empty()) << "data/ not found: is TOMELOOM_SOURCE_DIR set?";
  IndexResult result = IndexCatalogue(data, "sf.txt");
  EXPECT_EQ(Joined(result), "");
  EXPECT_EQ(result.errors + result.warnings, 0);
  EXPECT_EQ(TableText(result.rows), expected);
}

// The lines must be the ones the program counts, or every start line is off.
TEST(SplitCatalogueLines, CountsLinesAsTheProgramsReaderDoes) {
  std::string bytes = "one\r\ntwo\rthree\r\r\nlone\nLF\r\n" + std::string(300, 'x') +
                      "\r\n\r\nlast\r\n\r\n" + kMarker + " end\r\nno CR at the end";
  const std::string tails[] = {"", "\r\n", "\r\n\x1A gone\r\n"};
  for (const std::string& tail : tails) {
    SCOPED_TRACE(tail);
    const std::string whole = bytes + tail;
    TempFolder folder;
    folder.Write("sf.txt", whole);
    StartFiles();
    TextFile file;
    BindFile(file, ShortString("sf.txt"));
    OpenForReading(file);
    std::vector<std::string> read;
    for (;;) {
      ShortString line;
      ReadLine(file, line);
      if (file.text_ended && line.empty()) break;
      read.push_back(line.str());
      if (file.text_ended) break;
    }
    CloseFile(file);
    ASSERT_EQ(IoStatus, 0);

    std::vector<std::string> split;
    for (std::string_view line : SplitCatalogueLines(whole)) {
      split.emplace_back(line.substr(0, 255));
    }
    EXPECT_EQ(split, read);
    EXPECT_EQ(SplitCatalogueLines(whole)[5].size(), 300u);  // kept whole
  }
}

struct HeadingCase {
  const char* heading;
  const char* text;
};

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

TEST(MenuTextOfHeading, MakesTheMenuTextFromTheHeadingsName) {
  for (const HeadingCase& c : kHeadings) {
    SCOPED_TRACE(c.heading);
    std::string problem;
    std::string text = MenuTextOfHeading(c.heading, &problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(text, c.text);
  }
}

const HeadingCase kBadHeadings[] = {
    {"Ada \xC4\xC4 Quillon (b. 1950)",
     "byte 0xC4 (\u2500) at byte 5 of the heading is not a letter"},
    {"Ren\xC3\xA9" "e Quillon", "looks like UTF-8, but a catalogue is written in code page 437"},
    {"Ada\x01Quillon", "control byte 0x01 at byte 4"},
    {", Australian", "names nothing before its first ' (', ' - ' or ', '"},
    {"Felix Meast (pseudonym of Jasper Quisol", "is not ended by ',' or ')'"},
    {"Felix Meast (pseudonym of , b. 1958)", "no real name after '(pseudonym of'"},
};

TEST(MenuTextOfHeading, NamesWhatCannotBecomeAMenuText) {
  for (const HeadingCase& c : kBadHeadings) {
    SCOPED_TRACE(c.heading);
    std::string problem;
    MenuTextOfHeading(c.heading, &problem);
    EXPECT_NE(problem.find(c.text), std::string::npos) << problem;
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
  EXPECT_EQ(TableText({result.rows[0], result.rows[1]}), " Ada Quill001\t4\n Ada Quill002\t8\n");
}

TEST(IndexCatalogue, TakesTheHeaderLengthItIsGiven) {
  for (int header : {0, 1, 5}) {
    SCOPED_TRACE(header);
    Fixture fx;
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

struct BrokenCase {
  const char* name;
  void (*change)(Fixture&);
  std::vector<const char*> expected;  // all in one message line
  size_t rows;
};

const BrokenCase kBroken[] = {
    {"one record short", [](Fixture& fx) { fx.lines.resize(fx.lines.size() - 4); },
     {"error: sf.txt: holds 259 records, but the author menu has exactly 260 entries"}, 259},
    {"one record more",
     [](Fixture& fx) { fx.lines.insert(fx.lines.end(), {"Ed Extra", "   Book", kMarker}); },
     {"error: sf.txt: holds 261 records", "the 261st record begins at line 1043"}, 261},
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
    {"an LF alone in one line",
     [](Fixture& fx) { fx.lines[Fixture::Heading(2) + 1] += "\nmore"; },
     {"error: sf.txt line 8: holds an LF without a CR before it"}, 260},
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
      bool all = true;
      for (const char* part : c.expected) all = all && message.find(part) != std::string::npos;
      found = found || all;
    }
    EXPECT_TRUE(found) << Joined(result);
  }
}

TEST(IndexCatalogue, ReportsAFileWithLFLineEndsOnce) {
  std::string bytes;
  for (const std::string& line : Fixture().lines) bytes += line + "\n";
  IndexResult result = IndexCatalogue(bytes, "sf.txt");
  EXPECT_EQ(Joined(result), "error: sf.txt: its lines end in LF alone, but a catalogue's lines end "
                            "in CR LF\n");
  EXPECT_TRUE(result.rows.empty());
}

TEST(IndexCatalogue, ReportsAStartLineTheProgramCannotHold) {
  Fixture fx;
  fx.lines.insert(fx.lines.begin() + Fixture::Heading(250) + 1, 70000, "   Book");
  IndexResult result = IndexCatalogue(fx.Bytes(), "sf.txt");
  ASSERT_EQ(result.rows.size(), 260u);
  EXPECT_EQ(result.rows[250].start_line, 71004u);
  EXPECT_EQ(result.errors, 10);  // rows 251 to 260
  EXPECT_NE(Joined(result).find("error: sf.txt line 71003, row 251 ( Ada Quill251): start line "
                                "71004 is more than 65535"),
            std::string::npos)
      << Joined(result);
}

TEST(IndexCatalogue, KeepsItsMessagesFewOnAWhollyWrongFile) {
  Fixture fx;
  for (size_t i = 2; i < fx.lines.size(); ++i) fx.lines[i] = kMarker;
  IndexResult result = IndexCatalogue(fx.Bytes(), "sf.txt");
  EXPECT_EQ(result.errors, 1041);  // every marker, and the count
  EXPECT_EQ(result.messages.size(), 101u);
  EXPECT_EQ(result.messages.back(), "note: 941 more messages were left out");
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
