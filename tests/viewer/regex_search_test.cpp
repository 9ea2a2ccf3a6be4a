/*
 * Checks regular-expression search from helpers on the pattern's text up to searches through whole
 * files in both directions. Compiled patterns go either to searches over bytes in memory or to
 * RegexSearchForward and RegexSearchBackward, which read from a file descriptor. Expected answers
 * are tables of byte offsets, or come from a walk that runs the in-memory search on one line after
 * another. The read sizes are shared state, so the tests that change them use a fixture that
 * resets them.
 */
#include "viewer/regex_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "support/screen.h"

namespace tomeloom {
namespace {

// The sizes outlive a test, so small ones left behind would change later tests. TearDown runs even
// when an ASSERT ends the test early.
class RegexSearch : public ::testing::Test {
 protected:
  void TearDown() override { SetRegexSearchSizes({}); }
};

// A pattern that fails to compile is reported but still returned, because ASSERT cannot be used in
// a function that returns a value.
RegexPattern Compiled(std::string_view text, RowCode code = RowCode::kUtf8, SearchCase rule = SearchCase::kSmart) {
  RegexPattern pattern;
  EXPECT_TRUE(pattern.Compile(text, code, rule)) << pattern.error();
  return pattern;
}

// Only a view: the text must outlive the span, and a temporary string lasts no longer than the
// full expression it is built in.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The matches of a line as "begin-end" joined by ','.
std::string Spans(const RegexPattern& pattern, std::string_view line) {
  std::vector<MatchSpan> spans;
  FindRegexMatchesInLine(Bytes(line), pattern, spans);
  std::string out;
  for (const MatchSpan& s : spans) {
    if (!out.empty()) out += ',';
    out += std::to_string(s.begin) + "-" + std::to_string(s.end);
  }
  return out;
}

TEST(RegexText, MetacharactersSendATextToTheExpressionPath) {
  for (const char* text : {"a.b", "^x", "x$", "a|b", "a?", "a*", "a+", "(a)", "[ab]", "a{2}", "\\d", "a)"}) {
    EXPECT_TRUE(HoldsRegexMetacharacters(text)) << text;
  }
  for (const char* text : {"plain", "a-b", "a]b", "a}b", "33m", "almost-all", "", "caf\xC3\xA9"}) {
    EXPECT_FALSE(HoldsRegexMetacharacters(text)) << text;
  }
}

TEST(RegexText, SmartCaseLooksOnlyAtLettersToMatch) {
  struct Case {
    const char* pattern;
    RowCode code;
    bool upper;
  };
  // Letters that belong to the syntax do not count: those of \S, of \p{Lu}, of a group's name or
  // of a verb such as (*UTF). Letters that stand for text do, also between \Q and \E, in a class
  // and in a lookbehind.
  const Case cases[] = {
      {"needle", RowCode::kUtf8, false},
      {"NEEDLE_(END|MIDDLE)", RowCode::kUtf8, true},
      {"\\S+\\W\\D\\B", RowCode::kUtf8, false},
      {"\\p{Lu}\\P{Ll}\\pL\\x{41}\\N{U+41}\\cA", RowCode::kUtf8, false},
      {"(?<Name>x)\\k<Name>(?P<Other>y)(?P=Other)(?'Q'z)", RowCode::kUtf8, false},
      {"(*UTF)(*NO_JIT)(?i)x(?-i:y)", RowCode::kUtf8, false},
      {"\\QAB\\E", RowCode::kUtf8, true},
      {"[A-Z]", RowCode::kUtf8, true},
      {"(?<=A)b", RowCode::kUtf8, true},
      {"\xC3\xA9t\xC3\xA9", RowCode::kUtf8, false},   // été
      {"\xC3\x89t\xC3\xA9", RowCode::kUtf8, true},    // Été
      {"\xC3\x89t\xC3\xA9", RowCode::kCp437, false},  // bytes, none of them A-Z
      {"\x90", RowCode::kCp437, false},               // É in code page 437
  };
  for (const Case& c : cases) EXPECT_EQ(RegexHoldsUpperCase(c.pattern, c.code), c.upper) << c.pattern;
}

TEST(RegexText, ABadPatternSaysWhatAndWhere) {
  struct Case {
    const char* pattern;
    RowCode code;
    std::string error;
  };
  // The position counts characters from 1, not bytes. In éé[ the error is noticed after the whole
  // pattern: 3 characters in UTF-8 give 4, while the same 5 bytes in code page 437 give 6.
  const Case cases[] = {
      {"a(b", RowCode::kUtf8, "Bad pattern: missing closing parenthesis (at character 4)"},
      {"*a", RowCode::kUtf8, "Bad pattern: quantifier does not follow a repeatable item (at character 1)"},
      {"\xC3\xA9\xC3\xA9[", RowCode::kUtf8, "Bad pattern: missing terminating ] for character class (at character 4)"},
      {"\xC3\xA9\xC3\xA9[", RowCode::kCp437, "Bad pattern: missing terminating ] for character class (at character 6)"},
      {"(*UTF)x", RowCode::kCp437, "Bad pattern: using UTF is disabled by the application (at character 7)"},
  };
  for (const Case& c : cases) {
    RegexPattern pattern;
    EXPECT_FALSE(pattern.Compile(c.pattern, c.code)) << c.pattern;
    EXPECT_FALSE(pattern.ok());
    EXPECT_EQ(pattern.error(), c.error);
    // Starts with a stale span, to show that a search with a pattern that did not compile empties
    // the list.
    std::vector<MatchSpan> spans{{1, 2}};
    FindRegexMatchesInLine(Bytes("a(b"), pattern, spans);
    EXPECT_TRUE(spans.empty());
  }
}

TEST(RegexText, MatchesInALine) {
  struct Case {
    const char* name;
    const char* pattern;
    RowCode code;
    std::string line;
    std::string spans;
  };
  // Spans are byte offsets even where matching goes by characters. For x* on é and x, the empty
  // match at 0 is followed by a try at 2, not at 1 inside é; then x gives 2-3 and the end gives
  // 3-3. A byte that is not valid UTF-8 looks like one SUB character to the expression, so \x1A
  // finds it and ^ does not hold behind it.
  const Case cases[] = {
      {"smart case: small matches any", "needle", RowCode::kUtf8, "NEEDLE Needle needle", "0-6,7-13,14-20"},
      {"smart case: a capital is exact", "Needle", RowCode::kUtf8, "NEEDLE Needle needle", "7-13"},
      {"alternatives", "NEEDLE_(END|MIDDLE)", RowCode::kUtf8, "NEEDLE_MIDDLE NEEDLE_END NEEDLE_X", "0-13,14-24"},
      {"a date", "[0-9]{4}-[0-9]{2}-[0-9]{2}T", RowCode::kUtf8, "at 2024-05-17T10:00 and 2024-5-1T", "3-14"},
      {"Unicode case", "\xC3\xA9t\xC3\xA9", RowCode::kUtf8, "\xC3\x89T\xC3\x89", "0-5"},
      {"Unicode words", "\\w+", RowCode::kUtf8, "caf\xC3\xA9 \xD0\xB4\xD0\xB0", "0-5,6-10"},
      {"a stray byte is one character", ".", RowCode::kUtf8, "a\xFF\xC3" "b", "0-1,1-2,2-3,3-4"},
      {"only SUB names it", "\\x1A", RowCode::kUtf8, "\xE9\xFF\x1A", "0-1,1-2,2-3"},
      {"and no anchor follows it", "^b", RowCode::kUtf8, "\xFF" "b", ""},
      {"code page 437 by bytes", ".", RowCode::kCp437, "a\xFF" "b", "0-1,1-2,2-3"},
      {"code page 437 case is A-Z only", "\x82x", RowCode::kCp437, "\x90X \x82X", "3-5"},
      {"anchors", "^a|a$", RowCode::kUtf8, "aXa", "0-1,2-3"},
      {"$ before CR LF", "end$", RowCode::kUtf8, "the end\r\n", "4-7"},
      {"empty matches move on a character", "x*", RowCode::kUtf8, "\xC3\xA9x", "0-0,2-3,3-3"},
      {"no match", "q+", RowCode::kUtf8, "abc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Spans(Compiled(c.pattern, c.code), c.line), c.spans);
  }
}

TEST(RegexText, CaseRulesOverSmartCase) {
  EXPECT_EQ(Spans(Compiled("needle", RowCode::kUtf8, SearchCase::kExact), "NEEDLE needle"), "7-13");
  EXPECT_EQ(Spans(Compiled("Needle", RowCode::kUtf8, SearchCase::kIgnore), "NEEDLE needle"), "0-6,7-13");
  EXPECT_FALSE(Compiled("Needle", RowCode::kUtf8, SearchCase::kIgnore).exact_case());
}

TEST(RegexText, FindsWithinOneLineOfAText) {
  const std::string text = "a\nb x\nab c\n";
  RegexMatch m{};
  // \s would take the LF: the match is looked for in its line alone.
  ASSERT_TRUE(FindRegex(Compiled("a\\s*b"), Bytes(text), 0, &m));
  EXPECT_EQ(m.begin, 6u);
  EXPECT_EQ(m.end, 8u);
  EXPECT_FALSE(FindRegex(Compiled("x\\nab"), Bytes(text), 0, &m));
  ASSERT_TRUE(FindRegex(Compiled("[^q]+"), Bytes(text), 2, &m));
  EXPECT_EQ(m.begin, 2u);
  EXPECT_EQ(m.end, 5u);
  // The search starts on the LF at 1, finds no b there and goes on to the line at 2, where ^
  // holds.
  ASSERT_TRUE(FindRegex(Compiled("^b"), Bytes(text), 1, &m));
  EXPECT_EQ(m.begin, 2u);
}

// What an expression finds in a line never hangs on the lines after it, which
// a window's end may cut off: each row would find nothing if the expression
// saw the "q" on the next line.
TEST(RegexText, AnExpressionSeesNoLineAfterItsOwn) {
  const std::string text = "a\nq\n";
  // The rows with (?! ask that no LF and q follow the a, and name the LF in different ways: by a
  // class, a property, a code or an escape. The lookahead lets the a at 0-1 pass only while the q
  // is out of sight.
  const struct {
    const char* pattern;
    RowCode code;
  } cases[] = {
      {"[^q]++$", RowCode::kCp437},  // took the LF and ran into the q, possessively
      {"a(?!\\sq)", RowCode::kUtf8},
      {"a(?!\\nq)", RowCode::kUtf8},
      {"a(?!\nq)", RowCode::kUtf8},
      {"a(?!\\Rq)", RowCode::kUtf8},
      {"a(?!\\vq)", RowCode::kUtf8},
      {"a(?!\\Dq)", RowCode::kUtf8},
      {"a(?!\\Wq)", RowCode::kUtf8},
      {"a(?!\\Hq)", RowCode::kUtf8},
      {"a(?!\\Xq)", RowCode::kUtf8},
      {"a(?!\\p{Cc}q)", RowCode::kUtf8},
      {"a(?!\\P{L}q)", RowCode::kUtf8},
      {"a(?!\\N{U+000A}q)", RowCode::kUtf8},
      {"a(?!(?s).q)", RowCode::kUtf8},
      {"a(?!(?is:.)q)", RowCode::kUtf8},
      {"a(?!(?^s).q)", RowCode::kUtf8},
      {"a(?!\\x0aq)", RowCode::kCp437},
      {"a(?!\\x{a}q)", RowCode::kCp437},
      {"a(?!\\o{12}q)", RowCode::kCp437},
      {"a(?!\\012q)", RowCode::kCp437},
      {"a(?!\\cJq)", RowCode::kCp437},
      {"a(?![\\t-\\r]q)", RowCode::kCp437},
      {"a(?![\\12]q)", RowCode::kCp437},
      {"a(?![[:space:]]q)", RowCode::kCp437},
      {"a(?![^b]q)", RowCode::kCp437},
      {"a(?![\\x00-z]q)", RowCode::kCp437},
      {"(*CR)a(?!\\Nq)", RowCode::kUtf8},  // \N is any but a newline, which is now CR alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    RegexMatch m{9, 9};
    EXPECT_TRUE(FindRegex(Compiled(c.pattern, c.code), Bytes(text), 0, &m));
    EXPECT_EQ(m.begin, 0u);
    EXPECT_EQ(m.end, 1u);
  }
}

// The search over a file, beside the same search line by line.
struct Reference {
  int64_t start = -1;
  int64_t end = -1;
  int64_t line = -1;
};

// Each line is paired with its offset in the file and keeps its LF. A last line without one is
// kept too: "a\nb" gives "a\n" at 0 and "b" at 2.
std::vector<std::pair<int64_t, std::string>> LinesOf(const std::string& bytes) {
  std::vector<std::pair<int64_t, std::string>> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    size_t end = lf == std::string::npos ? bytes.size() : lf + 1;
    lines.emplace_back(static_cast<int64_t>(start), bytes.substr(start, end - start));
    start = end;
  }
  return lines;
}

Reference ForwardByLines(const std::string& bytes, const RegexPattern& pattern, int64_t from) {
  for (const auto& [start, line] : LinesOf(bytes)) {
    if (start + static_cast<int64_t>(line.size()) < from) continue;
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // For "x\r\n" the text has 1 byte: a from on the CR, at 1, may still find an empty match at
    // the text's end, while one on the LF, at 2, is past the text and moves on to the next line.
    const int64_t at = std::max<int64_t>(0, from - start);
    if (at > static_cast<int64_t>(text.size())) continue;
    RegexMatch m;
    // The whole text goes in with a start offset instead of being cut at from: ^ must not hold in
    // the middle of a line, and (?<=a) must see an a just before from.
    if (FindRegex(pattern, Bytes(text), static_cast<size_t>(at), &m)) {
      return {start + static_cast<int64_t>(m.begin), start + static_cast<int64_t>(m.end), start};
    }
  }
  return {};
}

// Takes a line's matches as FindRegexMatchesInLine lists them and keeps the last that begins
// before from, each hit overwriting the one before. Only the begin is compared, so a match may run
// past from.
Reference BackwardByLines(const std::string& bytes, const RegexPattern& pattern, int64_t from) {
  Reference found;
  for (const auto& [start, line] : LinesOf(bytes)) {
    if (start >= from) break;
    std::vector<MatchSpan> spans;
    FindRegexMatchesInLine(Bytes(line), pattern, spans);
    for (const MatchSpan& s : spans) {
      if (start + s.begin < from) found = {start + s.begin, start + s.end, start};
    }
  }
  return found;
}

void ExpectSame(const SearchResult& result, const Reference& want) {
  if (want.start < 0) {
    EXPECT_EQ(result.outcome, SearchOutcome::kNotFound);
    return;
  }
  ASSERT_EQ(result.outcome, SearchOutcome::kFound);
  EXPECT_EQ(result.match_start, want.start);
  EXPECT_EQ(result.match_end, want.end);
  EXPECT_EQ(result.line_start, want.line);
}

TEST_F(RegexSearch, FileSearchesFindWhatLineByLineFinds) {
  // Lines of up to 24 bytes, so that every window below holds a whole one.
  std::mt19937 rng(5);
  const char* words[] = {"ab", "b", "NEEDLE_END", "2024-05-17T", "x", "\xC3\xA9", " ", "\r", "a b", "aab"};
  std::string bytes;
  for (int line = 0; line < 120; ++line) {
    // The limit is drawn anew before each piece; a first draw of 0 leaves the line empty, a case
    // of its own for x*.
    std::string text;
    while (text.size() < rng() % 18) text += words[rng() % 10];
    bytes += text + (line % 3 == 0 ? "\r\n" : "\n");
  }
  bytes += "ab";  // a last line without its end
  SearchedFile file(bytes);
  const char* patterns[] = {"NEEDLE_(END|MIDDLE)", "[0-9]{4}-[0-9]{2}-[0-9]{2}T", "^ab", "b$", "a\\s*b",
                            "x*", "(?<=a)b", "\xC3\xA9+", "[^x]+$", "[^b]++$"};
  const int windows[] = {1 << 20, 40, 64};
  for (int window : windows) {
    SetRegexSearchSizes({window, 64, 4});
    for (const char* text : patterns) {
      const RegexPattern pattern = Compiled(text);
      for (int64_t from = 0; from <= file.size; from += 7) {
        SCOPED_TRACE(std::string(text) + " from " + std::to_string(from) + " window " + std::to_string(window));
        ExpectSame(RegexSearchForward(file.fd, file.size, from, pattern), ForwardByLines(bytes, pattern, from));
        ExpectSame(RegexSearchBackward(file.fd, from, pattern), BackwardByLines(bytes, pattern, from));
      }
    }
  }
}

TEST_F(RegexSearch, ALineLongerThanTheWindow) {
  SetRegexSearchSizes({32, 1 << 20, 8});
  std::string line(100, 'a');
  line.replace(28, 8, "x1234567");  // over the first window's end
  line.replace(70, 3, "\xC3\xA9y");
  const std::string bytes = "first\n" + line + "\nlast\n";
  SearchedFile file(bytes);
  // Offsets are 6 more than in the line, since "first\n" has 6 bytes: the x put at 28 is at 34 in
  // the file. The a$ row must give 105, the line's last byte; a window's end taken for the line's
  // end would give an earlier a.
  const struct {
    const char* pattern;
    int64_t start;
    int64_t end;
  } cases[] = {
      {"x[0-9]+", 34, 42},  // cut by a window, found whole
      {"a{3}\xC3\xA9", 73, 78},
      {"\xC3\xA9y", 76, 79},
      {"^a", 6, 7},
      {"a$", 105, 106},
      {"last", 107, 111},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const SearchResult r = RegexSearchForward(file.fd, file.size, 0, Compiled(c.pattern));
    ASSERT_EQ(r.outcome, SearchOutcome::kFound);
    EXPECT_EQ(r.match_start, c.start);
    EXPECT_EQ(r.match_end, c.end);
  }
  const SearchResult back = RegexSearchBackward(file.fd, file.size, Compiled("\xC3\xA9y"));
  ASSERT_EQ(back.outcome, SearchOutcome::kFound);
  EXPECT_EQ(back.match_start, 76);
  EXPECT_EQ(back.line_start, 6);
  // Found from a start deep inside the line: its line starts where it does.
  const SearchResult deep = RegexSearchForward(file.fd, file.size, 60, Compiled("y"));
  ASSERT_EQ(deep.outcome, SearchOutcome::kFound);
  EXPECT_EQ(deep.line_start, 6);
}

// git log --color=always and man's overstrike: an expression sees what is
// shown, and its matches come back in the line's bytes.
TEST_F(RegexSearch, AnExpressionMatchesTheShownTextOfColouredLines) {
  const std::string commit = "\x1B[33mcommit 1a2b3c4\x1B[m\n";
  const std::string bytes = "plain 33m line\n" + commit + "Author: x\n" + "N\bNA\bAM\bME\bE\n" + "\x1B[1;31mred\x1B[0m end\n";
  SearchedFile file(bytes);
  // The first line has 15 bytes. The commit line has 23: an escape of 5, a text of 14, an escape
  // of 3 and the LF, so commit_at + 5 is the c of commit. The Author line adds 10, and the
  // overstruck line takes 13 up to the red one.
  const int64_t commit_at = 15;
  const int64_t name_at = static_cast<int64_t>(15 + commit.size() + 10);
  const int64_t red_at = name_at + 13;
  const struct {
    const char* pattern;
    int64_t from;
    int64_t start;  // -1: not found
    int64_t end;
  } cases[] = {
      {"^commit [0-9a-f]{7}", 0, commit_at + 5, commit_at + 19},
      {"33m", 0, 6, 9},                 // in text, found
      {"33m", 9, -1, -1},               // inside an escape, never
      {"\\[33", 0, -1, -1},
      {"^NAME$", 0, name_at, name_at + 10},  // overstruck: each character once, the end at the last one
      {"d end$", 0, red_at + 9, red_at + 18},
      {"^red", 0, red_at + 7, red_at + 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const RegexPattern pattern = Compiled(c.pattern);
    const SearchResult r = RegexSearchForward(file.fd, file.size, c.from, pattern);
    if (c.start < 0) {
      EXPECT_EQ(r.outcome, SearchOutcome::kNotFound);
      // Backward starts at the file's end, so it passes over the escapes and still meets the plain
      // 33m at 6; the pattern with the bracket occurs in no shown text.
      EXPECT_EQ(RegexSearchBackward(file.fd, file.size, pattern).match_start, c.from == 0 ? -1 : 6);
      continue;
    }
    ASSERT_EQ(r.outcome, SearchOutcome::kFound);
    EXPECT_EQ(r.match_start, c.start);
    EXPECT_EQ(r.match_end, c.end);
    const SearchResult back = RegexSearchBackward(file.fd, file.size, pattern);
    EXPECT_EQ(back.match_start, c.start);
  }
  // From inside a coloured line, as from a piece of a long one: its escapes
  // are read from the line's start.
  SetRegexSearchSizes({64, 1 << 20, 4});
  const SearchResult inside = RegexSearchForward(file.fd, file.size, commit_at + 6, Compiled("33m|^commit|1a2"));
  ASSERT_EQ(inside.outcome, SearchOutcome::kFound);
  // From the o of commit, ^commit begins too early and the escape's 33m is no text, which leaves
  // 1a2: 5 bytes of escape and 7 of "commit " put it at 12.
  EXPECT_EQ(inside.match_start, commit_at + 12);
  // A row's marks, in the line's bytes: the escape before "commit" is not marked.
  EXPECT_EQ(Spans(Compiled("commit|4"), commit), "5-11,18-19");
  EXPECT_EQ(Spans(Compiled("m"), commit), "7-8,8-9");
  // Code page 437 reads no markup: the bytes are matched as they are.
  EXPECT_EQ(Spans(Compiled("33m", RowCode::kCp437), commit), "2-5");
}

TEST_F(RegexSearch, BackwardMayRunPastItsStartInsideALine) {
  SearchedFile file("one two three\n");
  // The start, 5, is the w of two. The match begins before it, at 4, and may end after it, at 7;
  // three, at 8, begins too late.
  const SearchResult r = RegexSearchBackward(file.fd, 5, Compiled("t\\w+"));
  ASSERT_EQ(r.outcome, SearchOutcome::kFound);
  EXPECT_EQ(r.match_start, 4);
  EXPECT_EQ(r.match_end, 7);
}

TEST_F(RegexSearch, ProgressCanStopASearch) {
  SetRegexSearchSizes({64, 128, 8});
  std::string bytes;
  for (int i = 0; i < 200; ++i) bytes += "line " + std::to_string(i) + "\n";
  SearchedFile file(bytes);
  const RegexPattern pattern = Compiled("no such");
  int calls = 0;
  auto stop_at_second = [&](double fraction) {
    EXPECT_GT(fraction, 0.0);
    EXPECT_LT(fraction, 1.0);
    // The count rises before it is compared, so the first call gives true and the second false.
    // Exactly 2 calls afterwards show that the search asks no more once told to stop.
    return ++calls < 2;
  };
  EXPECT_EQ(RegexSearchForward(file.fd, file.size, 0, pattern, stop_at_second).outcome, SearchOutcome::kCancelled);
  EXPECT_EQ(calls, 2);
  calls = 0;
  EXPECT_EQ(RegexSearchBackward(file.fd, file.size, pattern, stop_at_second).outcome, SearchOutcome::kCancelled);
  EXPECT_EQ(calls, 2);
}

TEST_F(RegexSearch, AReadErrorIsTold) {
  const RegexPattern pattern = Compiled("x");
  const SearchResult r = RegexSearchForward(-1, 100, 0, pattern);
  EXPECT_EQ(r.outcome, SearchOutcome::kReadFailed);
  EXPECT_EQ(r.error, EBADF);
}

TEST_F(RegexSearch, RunawayBacktrackingGivesUpOnItsLineOnly) {
  SearchedFile file(std::string(40, 'a') + "\nab\n");
  // No b follows the 40 a's, and the ways in which (a+)+ can divide them double with each a. The
  // search gives up on that line without an error and finds ab at 41, after the 40 bytes and their
  // LF.
  const SearchResult r = RegexSearchForward(file.fd, file.size, 0, Compiled("(a+)+b|ab"));
  ASSERT_EQ(r.outcome, SearchOutcome::kFound);
  EXPECT_EQ(r.line_start, 41);
}

}  // namespace
}  // namespace tomeloom
