/*
 * Checks how catalogue lines get their colour escapes and how a record is copied from the data
 * file to "$tmp.txt". One table of lines drives the highlighter twice, as bytes and as UTF-8 text.
 * The extraction tests share globals: they open DataFile, have StartLine filled or set, run
 * ExtractRecord and compare the selection file byte for byte. The last test extracts in a forked
 * child under a file size limit.
 */
#include "app/extract.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/catalogue.h"
#include "platform/files.h"
#include "platform/program_ended.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

std::string Esc(uint8_t attribute) { return std::string("\xFF") + static_cast<char>(attribute); }
const std::string kClose = Esc(0x1E);
const std::string kEndOfRecord = "\xFF\x1C[End of record]\r\n";
const std::string kMarker = "\xFB\xFC";

std::string X(size_t n) { return std::string(n, 'x'); }

std::string Highlighted(const std::string& in) {
  ShortString line(in);
  HighlightTags(line);
  return line.str();
}

// An x here may stand for any letter: the UTF-8 test swaps each one for a two-byte letter in both
// in and out, so no tag under test may contain an x.
struct HighlightCase {
  const char* name;
  std::string in;
  std::string out;
};

// A later escape sees the line as already lengthened: in "[C]", 54 x and "[A]", the second tag
// starts at 58, moves to 62 and is passed over. In the case ending in abcd, [C] stays plain, since
// two more bytes would move the escape at 253 to 255 and cut it in half.
const std::vector<HighlightCase>& HighlightCases() {
  // The limits in numbers: X(58) puts the bracket of [A] at 59, the last place that counts. "[C]"
  // and 252 x fill 255 bytes; two escapes add four, so 248 x remain. X(246) and "Lists:abc" make
  // 255 too: the escape goes in after the a, at 254 and 255, and bc is lost. With one x more just
  // its 0xFF would fit, so nothing is inserted.
  static const std::vector<HighlightCase> cases = {
      {"[C] at bytes 10 to 12", "123456789[C] tail", "123456789[" + Esc(0x1D) + "C" + kClose + "] tail"},
      {"[A]", "Lanterns [A] x", "Lanterns [" + Esc(0x1A) + "A" + kClose + "] x"},
      {"[O]", "[O]", "[" + Esc(0x0E) + "O" + kClose + "]"},
      {"[NF]", "Essays [NF]", "Essays [" + Esc(0x1F) + "NF" + kClose + "]"},
      {"[NSF]", "[NSF] x", "[" + Esc(0x0F) + "NSF" + kClose + "] x"},
      {"a year", "Saltmoor [1965]", "Saltmoor [" + Esc(0x1B) + "1965" + kClose + "]"},
      {"[CP]", "[CP]", "[" + Esc(0x0C) + "CP" + kClose + "]"},
      {"[movie]", "Title [movie]", "Title [" + Esc(0x0B) + "movie" + kClose + "]"},
      {"aka", "Tam Vesh aka Orrin", "Tam Vesh " + Esc(0x9F) + "aka " + kClose + "Orrin"},
      {"Lists:", "Lists: Hugo", "Lists: " + Esc(0x1F) + "Hugo"},
      {"exactly Lists:", "Lists:", "Lists:" + Esc(0x1F)},
      {"Lists: has no window", X(100) + "Lists: y", X(100) + "Lists: " + Esc(0x1F) + "y"},
      {"a tag at 59", X(58) + "[A]", X(58) + "[" + Esc(0x1A) + "A" + kClose + "]"},
      {"a tag at 60", X(59) + "[A]", X(59) + "[A]"},
      {"earlier escapes push a tag past 59", "[C]" + X(54) + "[A]",
       "[" + Esc(0x1D) + "C" + kClose + "]" + X(54) + "[A]"},
      {"other letter cases", "[c] [a] AKA [Movie] [nf]", "[c] [a] AKA [Movie] [nf]"},
      {"aka ending a longer word", "Osaka Japan", "Os" + Esc(0x9F) + "aka " + kClose + "Japan"},
      {"closing text earlier in the line", "1977 [1951]", "1977" + kClose + " [" + Esc(0x1B) + "1951]"},
      {"a tag twice", "[A] and [A]", "[" + Esc(0x1A) + "A" + kClose + "] and [A]"},
      {"several tags in table order", "Lists: [C] aka X [NF]",
       "Lists: " + Esc(0x1F) + "[" + Esc(0x1D) + "C" + kClose + "] " + Esc(0x9F) + "aka " + kClose + "X [" +
           Esc(0x1F) + "NF" + kClose + "]"},
      {"a 255-byte line loses its end", "[C]" + X(252), "[" + Esc(0x1D) + "C" + kClose + "]" + X(248)},
      {"Lists: escape still fits at 254-255", X(247) + "Lists:", X(247) + "Lists:" + Esc(0x1F)},
      {"Lists: escape at 254 of a full line", X(246) + "Lists:abc", X(246) + "Lists:a" + Esc(0x1F)},
      {"Lists: escape at 255 of a 254-byte line", X(247) + "Lists:y", X(247) + "Lists:y"},
      {"Lists: escape at 255 of a full line", X(247) + "Lists:yz", X(247) + "Lists:yz"},
      {"an escape pushed to 255", "[C]" + X(242) + "Lists:abcd", "[C]" + X(242) + "Lists:a" + Esc(0x1F) + "b"},
      {"a closing escape never splits another", "[19[C]",
       "[" + Esc(0x1B) + "19[" + Esc(0x1D) + "C" + kClose + "]" + kClose},
      {"an escape never abuts another", "Lists: aka x", "Lists: " + Esc(0x1F) + "a" + Esc(0x9F) + "ka x"},
      {"plain text", "Nothing to see here", "Nothing to see here"},
      {"empty", "", ""},
  };
  return cases;
}

TEST(HighlightTags, InsertsTheEscapesByteForByte) {
  for (const HighlightCase& c : HighlightCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.in.size(), 255u);
    EXPECT_EQ(Highlighted(c.in), c.out);
    // An ASCII line of a UTF-8 catalogue is the same line.
    std::string utf8 = c.in;
    // A std::string sets no limit of its own, so the cut at 255 has to come from HighlightTags
    // itself.
    HighlightTags(utf8);
    EXPECT_EQ(utf8, c.out);
  }
}

// Each x of a text as a Cyrillic letter of two bytes.
std::string Cyrillic(const std::string& text) {
  std::string out;
  // Bytes other than x pass through singly, 0xFF and attribute included, so the escapes survive
  // and the number of characters stays the same: X(58) becomes 116 bytes but still 58 characters.
  for (char c : text) out += c == 'x' ? std::string("\u0416") : std::string(1, c);
  return out;
}

// A UTF-8 line counts characters where code page 437 counts bytes: with each
// x a letter of two bytes, every case gives the same escapes in the same
// places, the window of 59 and the 255 at the end included.
TEST(HighlightTags, CountsTheCharactersOfAUtf8Line) {
  for (const HighlightCase& c : HighlightCases()) {
    SCOPED_TRACE(c.name);
    std::string line = Cyrillic(c.in);
    HighlightTags(line);
    EXPECT_EQ(line, Cyrillic(c.out));
  }
  // Wide characters, marks and a stray byte are one character each and kept.
  std::string line = "\u5218\u6148\u6B23 Zoe\u0308 \x82 [A] \u03A3";
  HighlightTags(line);
  EXPECT_EQ(line, "\u5218\u6148\u6B23 Zoe\u0308 \x82 [" + Esc(0x1A) + "A" + kClose + "] \u03A3");
}

// Lengths from 248 up are tried because an escape adds two bytes and a tag takes two escapes, so
// these lines end near or over the limit. A cut behind 0xFF would leave an escape without its
// attribute.
TEST(HighlightTags, NeverLeavesALoneEscapeByteAtTheEnd) {
  // "Lists:" at every place of lines near the limit, behind tags whose escapes
  // it may push to the end.
  for (bool utf8 : {false, true}) {
    for (const std::string front : {"", "[C]", "[NSF] aka "}) {
      for (size_t length = 248; length <= 255; ++length) {
        for (size_t at = front.size(); at + 6 <= length; ++at) {
          std::string in = front + X(length - front.size());
          in.replace(at, 6, "Lists:");
          std::string out = in;
          if (utf8) {
            out = Cyrillic(out);
            HighlightTags(out);
          } else {
            out = Highlighted(in);
            ASSERT_LE(out.size(), 255u);
          }
          ASSERT_NE(out.back(), '\xFF') << front << " length " << length << ", Lists: at " << at + 1;
        }
      }
    }
  }
}

// DataFile, StartLine and IoStatus are globals, so SetUp fills the catalogue tables anew and
// TearDown closes what a test left open. Google Test runs TearDown before it destroys the fixture,
// so DataFile is closed before folder_ goes.
class ExtractRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartScripted({});
    FillCatalogue();
  }
  void TearDown() override {
    if (DataFile.mode != TextFile::kClosed) CloseFile(DataFile);
    TakeIoStatus();
  }

  // May be called while DataFile is still open from an earlier extraction. A failed ASSERT here
  // returns from this helper alone, not from the test.
  void OpenData(const std::string& data) {
    folder_.Write("sf.txt", data);
    BindFile(DataFile, ShortString("sf.txt"));
    OpenForReading(DataFile);
    ASSERT_EQ(IoStatus, 0);
  }

  // The selection file for entry 1, its record starting at line start_line - 1.
  std::string Extract(const std::string& data, uint16_t start_line) {
    OpenData(data);
    StartLine[1] = start_line;
    ExtractRecord(1);
    EXPECT_EQ(IoStatus, 0);
    return folder_.Read("$tmp.txt");
  }

  TempFolder folder_;
};

struct ExtractCase {
  const char* name;
  std::string data;
  uint16_t start_line;
  std::string selection;
};

TEST_F(ExtractRecordTest, CopiesTheRecordUpToItsMarker) {
  // A start line of n skips n - 2 lines: 4 passes over two and begins at the third, 2 begins at
  // the top. The marker counts at the start of a line, so with ab before it, or behind byte 255 of
  // a long line, it ends nothing. CR alone ends a line here but LF alone doesn't, which keeps FB,
  // LF, FC in one piece. The closing line is written even if the file ends without a marker.
  const std::vector<ExtractCase> cases = {
      {"first entry skips lines 1 and 2", "one\r\ntwo\r\nthree [A]\r\nfour\r\n" + kMarker + " rest\r\nafter\r\n", 4,
       "three [" + Esc(0x1A) + "A" + kClose + "]\r\nfour\r\n" + kEndOfRecord},
      {"marker as the first line", kMarker + "\r\nnext\r\n", 2, kEndOfRecord},
      {"marker with more on its line, after the skip", "head\r\n" + kMarker + "xyz\r\n", 3, kEndOfRecord},
      {"marker look-alikes",
       "\xFB\r\n\xFC\r\n\xFBx\r\n\r\n\xFB\r\n\r\nab" + kMarker + "\r\n\xFC\xFB\r\n\xFB\n\xFC\r\n" + kMarker + "\r\n",
       2,
       "\xFB\r\n\xFC\r\n\xFBx\r\n\r\n\xFB\r\n\r\nab" + kMarker + "\r\n\xFC\xFB\r\n\xFB\n\xFC\r\n" + kEndOfRecord},
      {"a long line is cut and its rest skipped", std::string(255, 'a') + kMarker + " tail\r\nnext\r\n" + kMarker, 2,
       std::string(255, 'a') + "\r\nnext\r\n" + kEndOfRecord},
      {"a long skipped line counts once", "h1\r\n" + X(400) + "\r\nfirst\r\n" + kMarker, 4,
       "first\r\n" + kEndOfRecord},
      {"a line end of CR alone", "a\rb\r\n" + kMarker, 2, "a\r\nb\r\n" + kEndOfRecord},
      {"the file ends inside the record", "rec\r\nmore", 2, "rec\r\nmore\r\n" + kEndOfRecord},
      {"the file ends after a line end", "rec\r\n", 2, "rec\r\n" + kEndOfRecord},
      {"0x1A ends the text", "rec\r\n\x1Ajunk\r\n" + kMarker + "\r\n", 2, "rec\r\n" + kEndOfRecord},
      {"the start line lies past the end", "one\r\ntwo\r\n", 10, kEndOfRecord},
      {"an empty file", "", 2, kEndOfRecord},
  };
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Extract(c.data, c.start_line), c.selection);
    EXPECT_EQ(SelectionFile.mode, TextFile::kClosed);
  }
}

TEST_F(ExtractRecordTest, UsesTheTableStartLineAndLeavesTheDataAfterTheMarker) {
  OpenData("skip 1\r\nskip 2\r\nfirst\r\n" + kMarker + "\r\nnext record\r\n");
  ASSERT_EQ(StartLine[1], 4);
  ExtractRecord(1);
  EXPECT_EQ(folder_.Read("$tmp.txt"), "first\r\n" + kEndOfRecord);
  ShortString line;
  ReadLine(DataFile, line);
  EXPECT_EQ(line, "next record");
}

// An indexed catalogue's record is read from its offset, not by counting
// lines: here the two disagree on purpose.
TEST_F(ExtractRecordTest, ReadsAnIndexedRecordFromItsOffset) {
  const std::string data = "h\nfirst\n" + kMarker + "\nsecond [A]\n" + kMarker + "\n";
  folder_.Write("own.txt", data);
  IndexedCatalogue catalogue;
  catalogue.host_name = "own.txt";
  // By lines, 3 would skip one and start at "first"; the offset, 2 + 6 + 3 = 11 bytes, starts at
  // "second".
  catalogue.rows.push_back({" First", 3, data.find("second")});
  UseIndexedCatalogue(catalogue);
  FillCatalogue();
  BindHostName(DataFile, "own.txt");
  // This data ends its lines with LF alone, an ordinary character unless any_line_end is set. The
  // selection still gets CR LF.
  DataFile.any_line_end = true;
  OpenForReading(DataFile);
  ExtractRecord(1);
  UseBuiltInCatalogue();
  EXPECT_EQ(IoStatus, 0);
  EXPECT_EQ(folder_.Read("$tmp.txt"), "second [" + Esc(0x1A) + "A" + kClose + "]\r\n" + kEndOfRecord);
}

// A UTF-8 catalogue's record goes to "$tmp.txt" as its own bytes, with CR LF
// and the escapes as ever: nothing is converted, and no line of up to 255
// characters loses any.
TEST_F(ExtractRecordTest, CopiesAUtf8RecordAsItsOwnBytes) {
  std::string cyrillic_200, cyrillic_300;
  for (int k = 0; k < 200; ++k) cyrillic_200 += "\u0436";
  for (int k = 0; k < 300; ++k) cyrillic_300 += "\u0436";
  const std::string tag_far = Cyrillic(X(50)) + " [A] end";  // [A] at character 52, byte 102
  // The record ends at U+221A U+207F, the characters code page 437 has at FB and FC, so the marker
  // is in UTF-8 like the rest. The record begins at offset 2, behind "h" and its LF.
  const std::string data = "h\n\u0421\u0442\u0430\u043D\u0438\u0441\u043B\u0430\u0432 \u041B\u0435\u043C\n" +
                           cyrillic_200 + "\n" + cyrillic_300 + "\n" + tag_far +
                           "\n   \u039B\u03B1\u03BC [C] \u0141\u00F3d\u017A \u010Capek \u5218\u6148\u6B23 "
                           "Zoe\u0308 [1972]\n\u221A\u207F\nnext\n";
  folder_.Write("own.txt", data);
  IndexedCatalogue catalogue;
  catalogue.host_name = "own.txt";
  catalogue.utf8 = true;
  catalogue.rows.push_back({" \u041B\u0435\u043C", 3, 2});
  UseIndexedCatalogue(catalogue);
  BindHostName(DataFile, "own.txt");
  DataFile.any_line_end = true;
  DataFile.utf8 = true;
  OpenForReading(DataFile);
  ExtractRecord(1);
  UseBuiltInCatalogue();
  EXPECT_EQ(IoStatus, 0);
  // The 200 letters are 400 bytes and stay whole; the 300 are cut to 255 characters, 510 bytes.
  EXPECT_EQ(folder_.Read("$tmp.txt"),
            "\u0421\u0442\u0430\u043D\u0438\u0441\u043B\u0430\u0432 \u041B\u0435\u043C\r\n" + cyrillic_200 +
                "\r\n" + cyrillic_300.substr(0, 255 * 2) + "\r\n" + Cyrillic(X(50)) + " [" + Esc(0x1A) + "A" +
                kClose + "] end\r\n   \u039B\u03B1\u03BC [" + Esc(0x1D) + "C" + kClose +
                "] \u0141\u00F3d\u017A \u010Capek \u5218\u6148\u6B23 Zoe\u0308 [" + Esc(0x1B) + "1972" + kClose +
                "]\r\n" + kEndOfRecord);
}

TEST_F(ExtractRecordTest, ReplacesAnEarlierSelection) {
  folder_.Write("$tmp.txt", std::string(5000, 'o') + "\r\n");
  EXPECT_EQ(Extract("x\r\nshort\r\n" + kMarker, 3), "short\r\n" + kEndOfRecord);
  // A second extraction of another record replaces the first.
  StartLine[2] = 2;
  OpenData(kMarker + "\r\n");
  ExtractRecord(2);
  EXPECT_EQ(folder_.Read("$tmp.txt"), kEndOfRecord);
}

// exit_code is 0 if ExtractRecord returned, the code of ProgramEnded if it threw, 200 if the limit
// could not be set, -1 if the child could not be forked or did not exit normally, and -2 without a
// pipe.
struct ChildRun {
  int exit_code;
  std::string final_line;
};

// Runs the extraction in a child whose files may not grow past limit bytes,
// as a full disk would have it.
ChildRun ExtractWithFileSizeLimit(rlim_t limit) {
  int out[2];
  if (pipe(out) != 0) return {-2, "no pipe"};
  // The child inherits the open DataFile and StartLine. The limit is set there because an ordinary
  // process can't raise a lowered hard limit again, and later tests still write files.
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    rlimit rl{limit, limit};
    int code = setrlimit(RLIMIT_FSIZE, &rl) == 0 ? 0 : 200;
    std::string final_line;
    if (code == 0) {
      try {
        ExtractRecord(1);
      } catch (const ProgramEnded& ended) {
        code = ended.exit_code;
        final_line = ended.final_line;
      }
    }
    ssize_t ignored = write(out[1], final_line.data(), final_line.size());
    (void)ignored;
    // _exit leaves at once: returning would run the rest of the tests in the child as well, and
    // exit would flush stdio buffers copied from the parent.
    _exit(code);
  }
  // While the parent holds the write end open, read never reports the end and the loop below would
  // hang.
  close(out[1]);
  std::string text;
  char chunk[256];
  ssize_t n;
  while ((n = read(out[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  // A write past the limit also raises SIGXFSZ; a child killed by it has no exit code and gives -1
  // here.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return {-1, text};
  return {WEXITSTATUS(status), text};
}

TEST_F(ExtractRecordTest, AFullDiskEndsTheProgramWithError101AndKeepsTheLastRecord) {
  struct Case {
    const char* name;
    size_t lines;
    rlim_t limit;
  };
  // A small record fails when the file is closed, a long one at a line write.
  const Case cases[] = {{"small record", 3, 0}, {"record over the write buffer", 2000, 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = "heading\r\n";
    for (size_t i = 0; i < c.lines; ++i) data += "A line of the record [A] " + X(20) + "\r\n";
    OpenData(data + kMarker + "\r\n");
    folder_.Write("$tmp.txt", "the record shown last\r\n");
    StartLine[1] = 2;
    ChildRun run = ExtractWithFileSizeLimit(c.limit);
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.final_line.rfind("Runtime error 101 at 0002:", 0), 0u) << run.final_line;
    EXPECT_EQ(run.final_line.size(), std::string("Runtime error 101 at 0002:0000.").size());
    EXPECT_EQ(run.final_line.back(), '.');
    // The end unwound through the write: the half-written file went with it.
    EXPECT_EQ(folder_.Files(), (std::vector<std::string>{"$tmp.txt", "sf.txt"}));
    EXPECT_EQ(folder_.Read("$tmp.txt"), "the record shown last\r\n");
  }
}

}  // namespace
}  // namespace tomeloom
