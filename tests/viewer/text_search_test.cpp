/*
 * Checks plain-text search through files, forward and backward, and the marking of matches within
 * a line. A text is compiled to a SearchPattern, and the same pattern serves both kinds of search.
 * Tables give exact offsets, while random files are checked against simple walks over the lines,
 * written here without the search's own code. Many tests repeat their cases with several read
 * sizes, since the sizes must not change an answer; these sizes are shared state that the fixture
 * resets.
 */
#include "viewer/text_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "screen/styled_text.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

class TextSearch : public ::testing::Test {
 protected:
  void TearDown() override { SetSearchSizes({}); }
};

// The usual sizes, reads of one byte with one run held, and small ones.
const SearchSizes kSizeSets[] = {{}, {1, 1, 1}, {5, 1 << 20, 2}};

// The stretch between progress calls is left out of the name, since the searches traced with it
// pass no callback.
std::string SizesName(const SearchSizes& s) {
  return "chunk " + std::to_string(s.chunk_bytes) + ", runs " + std::to_string(s.escape_runs);
}

struct Found {
  int64_t start;  // -1: not found
  int64_t end;
  int64_t line;
};

void ExpectResult(const SearchResult& result, const Found& want) {
  if (want.start < 0) {
    EXPECT_EQ(result.outcome, SearchOutcome::kNotFound);
    return;
  }
  ASSERT_EQ(result.outcome, SearchOutcome::kFound);
  EXPECT_EQ(result.match_start, want.start);
  EXPECT_EQ(result.match_end, want.end);
  EXPECT_EQ(result.line_start, want.line);
}

// Offsets are bytes in the file, escapes included. In the markup table the one expected result
// serves both directions, so the first match at or after from must also be the last in the file.
struct Case {
  const char* name;
  std::string file;
  std::string text;
  int64_t from;
  Found found;
};

// The lead byte 0xFF and the attribute after it are no text, but they do count in offsets: in x,
// a, FF, 1E, b the text ab runs from 1 to 5. The byte after an attribute is text even if it is FF.
// So whether an FF is a lead depends on the bytes before it: in xy, four FF and 1E, those at 2, 3
// and 4 are lead, attribute and character, and the one at 5 leads again.
const Case kForwardCases[] = {
    {"small letters match capitals", "one\r\nTwo tWO\r\n", "two", 0, {5, 8, 5}},
    {"a capital matches exactly", "one\r\nTwo tWO\r\n", "tWO", 0, {9, 12, 5}},
    {"a capital finds no other case", "two\r\n", "Two", 0, {-1, 0, 0}},
    {"code page 437 letters are exact", "caf\x80 caf\x87", "caf\x87", 0, {5, 9, 0}},
    {"only ASCII letters fold", "1234567\xC1\xE1", "\xE1", 0, {8, 9, 0}},
    {"an escape inside the text", "xa\xFF\x1E" "b\r\n", "ab", 0, {1, 5, 0}},
    {"escapes around the text", "\xFF\x1E" "ab\xFF\x07\r\nab", "ab", 0, {2, 4, 0}},
    {"an attribute is no text", "a\xFF" "bc", "ab", 0, {-1, 0, 0}},
    {"text around an escape", "a\xFF" "bc", "ac", 0, {0, 4, 0}},
    {"two leads are one escape", "a\xFF\xFF" "b", "ab", 0, {0, 4, 0}},
    // An escape's character is text whatever it is, as on the screen.
    {"an escape's character may be a lead", "\xFF\xFF\xFF" "ab", "ab", 0, {3, 5, 0}},
    {"a lead after an escape is its character", "\xFF\x1E\xFF" "Hello", "Hello", 0, {3, 8, 0}},
    {"an escape after an escape's character", "\xFF\x1E\xFF\xFF\x1E" "ab", "ab", 0, {5, 7, 0}},
    {"from right after an escape's lead character", "x\xFF\x1E\xFF" "ab", "ab", 4, {4, 6, 0}},
    {"from inside a run of escapes", "xy\xFF\xFF\xFF\xFF\x1E" "ab", "ab", 5, {7, 9, 0}},
    {"a lead before LF keeps the line end", "xa\xFF\nb", "ab", 0, {-1, 0, 0}},
    {"the line after a lone lead", "x\xFF\nab", "ab", 0, {3, 5, 3}},
    {"no match over CR LF", "ab\r\ncd", "bc", 0, {-1, 0, 0}},
    {"the CR of CR LF is no text", "ab\r\ncd", "b\r", 0, {-1, 0, 0}},
    {"a lone CR is text", "ab\rcd", "b\rc", 0, {1, 4, 0}},
    {"a CR that ends the file is text", "ab\r", "b\r", 0, {1, 3, 0}},
    {"a CR before an escape is text", "ab\r\xFF\x1E\ncd", "b\r", 0, {1, 3, 0}},
    {"an escape takes the CR of CR LF", "ab\xFF\r\ncd", "b\r", 0, {-1, 0, 0}},
    {"from inside a line", "abab", "ab", 1, {2, 4, 0}},
    {"overlapping matches", "aaa", "aa", 1, {1, 3, 0}},
    {"from on an attribute", "\xFF" "aa", "a", 1, {2, 3, 0}},
    {"from after two leads", "\xFF\xFF" "a", "a", 2, {2, 3, 0}},
    {"the file's first byte", "abc", "a", 0, {0, 1, 0}},
    {"the file's last byte", "ab\r\ncd", "d", 0, {5, 6, 4}},
    {"the whole file", "abc", "abc", 0, {0, 3, 0}},
    {"a line start before from", "xx abc\r\n", "abc", 3, {3, 6, 0}},
    {"from at the end", "abc", "c", 3, {-1, 0, 0}},
    {"an empty text", "abc", "", 0, {-1, 0, 0}},
    {"a text holding LF", "a\nb", "a\nb", 0, {-1, 0, 0}},
    {"a text holding a lead", "a\xFF" "b", "a\xFF", 0, {-1, 0, 0}},
};

TEST_F(TextSearch, ForwardFindsTheFirstMatchAtOrAfterFrom) {
  for (const SearchSizes& sizes : kSizeSets) {
    SetSearchSizes(sizes);
    for (const Case& c : kForwardCases) {
      SCOPED_TRACE(std::string(c.name) + ", " + SizesName(sizes));
      SearchedFile file(c.file);
      ExpectResult(SearchForward(file.fd, file.size, c.from, CompileSearchPattern(c.text)), c.found);
    }
  }
}

// From bounds where a match begins, not where it ends: in "xxabc" with from 3 the match is 2 to 5.
// The search therefore has to read past from, also to learn whether a CR there belongs to a CR LF.
// In the first row the line at 7 holds matches at 7 and 10, and the later one is taken.
const Case kBackwardCases[] = {
    {"the nearest line above, its last match", "ab ab\r\nab ab\r\nxx", "ab", 14, {10, 12, 7}},
    {"a match running past from", "xxabc", "abc", 3, {2, 5, 0}},
    {"an escape running past from", "a\xFF\x1E" "b", "ab", 2, {0, 4, 0}},
    {"the CR of CR LF past from", "ab\r\n", "ab\r", 1, {-1, 0, 0}},
    {"a match at from is not before it", "xabc", "abc", 1, {-1, 0, 0}},
    {"from at the start", "abc", "a", 0, {-1, 0, 0}},
    {"the file's first byte", "ab\r\ncd", "a", 6, {0, 1, 0}},
    {"the file's last byte", "ab\r\ncd", "d", 6, {5, 6, 4}},
    {"an escape inside the text", "a\xFF\x1E" "b\r\nx", "AB", 6, {-1, 0, 0}},
    {"an escape inside, smart case", "a\xFF\x1E" "b\r\nx", "ab", 6, {0, 4, 0}},
    {"no match over CR LF", "ab\r\ncd\r\n", "bc", 8, {-1, 0, 0}},
    {"from past the end", "ab", "a", 10, {0, 1, 0}},
};

// A long line is scanned 32 places at a time by the text's first and last
// bytes: a match at every place, near misses around it, and the tail.
TEST(FindMatchesInLine, FindsAMatchAtEveryPlaceOfALongLine) {
  for (const char* text : {"ab", "abca", "aXYZa", "needle in"}) {
    const std::string t = text;
    for (size_t at = 0; at + t.size() <= 140; ++at) {
      std::string line(140, 'a');
      for (size_t i = 0; i < line.size(); i += 3) line[i] = t.back();  // the last byte often where the first is
      line.replace(at, t.size(), t);
      std::vector<MatchSpan> spans;
      FindMatchesInLine({reinterpret_cast<const uint8_t*>(line.data()), line.size()}, CompileSearchPattern(t), spans);
      // The wanted place is looked up rather than taken from at, because the filler can hold an
      // earlier match: for "ab" it begins b, a, a, b, which already matches at 2 when at is 10.
      size_t want = line.find(t);
      ASSERT_FALSE(spans.empty()) << text << " at " << at;
      EXPECT_EQ(static_cast<size_t>(spans[0].begin), want) << text << " at " << at;
    }
  }
}

TEST_F(TextSearch, BackwardFindsTheLastMatchBeforeFrom) {
  for (const SearchSizes& sizes : kSizeSets) {
    SetSearchSizes(sizes);
    for (const Case& c : kBackwardCases) {
      SCOPED_TRACE(std::string(c.name) + ", " + SizesName(sizes));
      SearchedFile file(c.file);
      ExpectResult(SearchBackward(file.fd, c.from, CompileSearchPattern(c.text)), c.found);
    }
  }
}

TEST_F(TextSearch, CaseRuleCanBeForced) {
  SearchedFile file("Two two\r\n");
  ExpectResult(SearchForward(file.fd, file.size, 0, CompileSearchPattern("two", SearchCase::kExact)), {4, 7, 0});
  // The Two at 0 would match as well, but it begins before from, so the one at 4 is found.
  ExpectResult(SearchForward(file.fd, file.size, 1, CompileSearchPattern("TWO", SearchCase::kIgnore)), {4, 7, 0});
}

// Every match of the file, by a plain walk over its lines' texts.
struct Occurrence {
  int64_t start;
  int64_t end;
  int64_t line;
};

// Splits each line into its text and, in at, the file offset of each text byte, then compares the
// pattern at each place. Overlapping matches are listed too, in rising order of start, which the
// callers rely on when they pick the first or last one.
std::vector<Occurrence> AllMatches(const std::string& file, const SearchPattern& pattern) {
  std::vector<Occurrence> all;
  const size_t m = static_cast<size_t>(pattern.length);
  // Only the file's bytes are folded here, so a pattern that ignores case must already hold small
  // letters in its bytes.
  auto fold = [&](uint8_t c) { return !pattern.exact_case && c >= 'A' && c <= 'Z' ? c + 0x20 : c; };
  for (size_t line = 0; line < file.size();) {
    size_t lf = file.find('\n', line);
    size_t stop = lf == std::string::npos ? file.size() : lf;
    size_t text_end = stop;
    // Only a CR right before the LF belongs to the line end. A line without LF keeps its last CR
    // as text, as in the table of forward cases.
    if (lf != std::string::npos && text_end > line && file[text_end - 1] == '\r') --text_end;
    std::vector<uint8_t> text;
    std::vector<int64_t> at;
    for (size_t i = line; i < text_end; ++i) {
      // For a, FF, 1E, b this steps from the FF at 1 to the 1E at 2 and takes the b at 3, so the
      // text is "ab" with offsets 0 and 3. A lead at the end of the text adds nothing, and the
      // loop then ends.
      if (static_cast<uint8_t>(file[i]) == 0xFF) {
        ++i;  // the attribute, when the line has one
        // and the character after it, text whatever it is, as the screen shows it
        if (i + 1 < text_end) {
          ++i;
          text.push_back(static_cast<uint8_t>(fold(static_cast<uint8_t>(file[i]))));
          at.push_back(static_cast<int64_t>(i));
        }
        continue;
      }
      text.push_back(static_cast<uint8_t>(fold(static_cast<uint8_t>(file[i]))));
      at.push_back(static_cast<int64_t>(i));
    }
    for (size_t k = 0; pattern.can_match && k + m <= text.size(); ++k) {
      if (std::memcmp(text.data() + k, pattern.bytes, m) == 0) {
        // The end is one past the last text byte's own offset, so escapes inside a match are part
        // of it and those after it are not: offsets 0 and 3 give 0 to 4.
        all.push_back({at[k], at[k + m - 1] + 1, static_cast<int64_t>(line)});
      }
    }
    line = stop + 1;
  }
  return all;
}

// The lone FF takes the first byte of whatever piece follows as its attribute, unless that is an
// LF. The longest pieces have 2 bytes, so the result exceeds size by at most one.
std::string RandomFile(std::mt19937& rng, size_t size) {
  static const char* const kPieces[] = {"a", "a", "a", "b", "b", "A", "B", " ", "\r", "\n", "\r\n",
                                        "\xFF", "\xFF\x1E", "\x1E", "\xC1", "\xE1"};
  std::string out;
  while (out.size() < size) out += kPieces[rng() % std::size(kPieces)];
  return out;
}

std::string RandomText(std::mt19937& rng) {
  static const char kBytes[] = "aabbAB \r";
  std::string text;
  size_t length = 1 + rng() % (rng() % 4 == 0 ? 12 : 4);
  for (size_t i = 0; i < length; ++i) text += kBytes[rng() % (sizeof kBytes - 1)];
  return text;
}

// Whatever the reads' sizes, wherever from lies, both directions and the line
// marks agree with the plain walk.
TEST_F(TextSearch, AgreesWithAPlainWalkOverTheLines) {
  std::mt19937 rng(7);
  const SearchSizes sets[] = {{1, 1 << 20, 1}, {3, 1 << 20, 2}, {7, 1 << 20, 4096}, {64, 1 << 20, 3}};
  for (int round = 0; round < 24; ++round) {
    std::string bytes = RandomFile(rng, 50 + rng() % 400);
    SearchedFile file(bytes);
    for (int t = 0; t < 12; ++t) {
      std::string text = RandomText(rng);
      SearchPattern pattern = CompileSearchPattern(text);
      std::vector<Occurrence> all = AllMatches(bytes, pattern);
      for (const SearchSizes& sizes : sets) {
        SetSearchSizes(sizes);
        int64_t from = static_cast<int64_t>(rng() % (bytes.size() + 1));
        SCOPED_TRACE("round " + std::to_string(round) + ", text \"" + text + "\", from " + std::to_string(from) +
                     ", " + SizesName(sizes));
        // The matches come in rising order, so the first one at or after from is the forward
        // answer, and the last one still before it is the backward answer.
        Found forward{-1, 0, 0};
        for (const Occurrence& o : all) {
          if (o.start >= from) {
            forward = {o.start, o.end, o.line};
            break;
          }
        }
        Found backward{-1, 0, 0};
        for (const Occurrence& o : all) {
          if (o.start < from) backward = {o.start, o.end, o.line};
        }
        ExpectResult(SearchForward(file.fd, file.size, from, pattern), forward);
        ExpectResult(SearchBackward(file.fd, from, pattern), backward);
      }
      // In each line, the matches taken from the left without overlap.
      std::vector<MatchSpan> spans;
      for (size_t line = 0; line < bytes.size();) {
        // Without a further LF, find gives npos, the largest value; min then takes the last byte,
        // and stop becomes the file's size.
        size_t stop = std::min(bytes.find('\n', line), bytes.size() - 1) + 1;
        std::vector<MatchSpan> want;
        // From the overlapping list, a match is kept only if it begins where the last kept one
        // ended or later: "aa" in "aaaaa" occurs at 0, 1, 2 and 3, and 0-2 and 2-4 are kept.
        int64_t free_from = 0;
        for (const Occurrence& o : all) {
          if (o.line == static_cast<int64_t>(line) && o.start >= free_from) {
            want.push_back({static_cast<int32_t>(o.start - o.line), static_cast<int32_t>(o.end - o.line)});
            free_from = o.end;
          }
        }
        FindMatchesInLine({reinterpret_cast<const uint8_t*>(bytes.data()) + line, stop - line}, pattern, spans);
        ASSERT_EQ(spans.size(), want.size()) << "line at " << line << ", text \"" << text << "\"";
        for (size_t i = 0; i < want.size(); ++i) {
          EXPECT_EQ(spans[i].begin, want[i].begin);
          EXPECT_EQ(spans[i].end, want[i].end);
        }
        line = stop;
      }
    }
  }
}

TEST_F(TextSearch, TheLongestTextAcrossSmallReads) {
  std::string text;
  for (int i = 0; i < kMaxSearchLength; ++i) text += static_cast<char>('a' + i % 26);
  // Escapes all through the match, and the text's first bytes just before it.
  std::string spread;
  // Each character takes 3 bytes in the file, so the match is three times as long as its text and
  // runs over many reads of 16 bytes.
  for (char c : text) spread += std::string("\xFF\x1E") + c;
  std::string bytes = "xx" + text.substr(0, 200) + "\r\n" + spread + "\r\n";
  SearchedFile file(bytes);
  // Two bytes of "xx", the 200 of the near miss, its CR LF, and the first escape of the long line.
  // That escape is not part of the match, so the line starts at start - 2.
  const int64_t start = 2 + 200 + 2 + 2;
  const int64_t end = static_cast<int64_t>(bytes.size()) - 2;
  for (const SearchSizes& sizes : {SearchSizes{16, 1 << 20, 1}, SearchSizes{}}) {
    SetSearchSizes(sizes);
    SCOPED_TRACE(SizesName(sizes));
    SearchPattern pattern = CompileSearchPattern(text + "cut off");
    ASSERT_EQ(pattern.length, kMaxSearchLength);
    ExpectResult(SearchForward(file.fd, file.size, 0, pattern), {start, end, start - 2});
    ExpectResult(SearchBackward(file.fd, file.size, pattern), {start, end, start - 2});
  }
}

TEST(FindMatchesInLine, MarksEveryMatchOfTheLine) {
  struct LineCase {
    const char* name;
    std::string line;
    std::string text;
    std::vector<std::pair<int32_t, int32_t>> spans;
  };
  const LineCase kCases[] = {
      {"left to right, no overlap", "aaaaa", "aa", {{0, 2}, {2, 4}}},
      {"an escape inside a match", "xa\xFF\x1E" "by", "ab", {{1, 5}}},
      {"an escape before a match stays out", "\xFF\x1E" "ab", "ab", {{2, 4}}},
      {"case ignored", "Ab aB", "ab", {{0, 2}, {3, 5}}},
      {"the line end is no text", "ab\r\n", "b\r", {}},
      {"with its line end", "ab\r\n", "b", {{1, 2}}},
      {"no match", "abc", "x", {}},
  };
  // The list is reused from case to case and starts with a stale span, so a call that only
  // appended would fail.
  std::vector<MatchSpan> spans{{9, 9}};
  for (const LineCase& c : kCases) {
    SCOPED_TRACE(c.name);
    FindMatchesInLine({reinterpret_cast<const uint8_t*>(c.line.data()), c.line.size()}, CompileSearchPattern(c.text),
                      spans);
    std::vector<std::pair<int32_t, int32_t>> got;
    for (const MatchSpan& s : spans) got.emplace_back(s.begin, s.end);
    EXPECT_EQ(got, c.spans);
  }
}

// In UTF-8 a line with markup is searched in what its row shows: SGR and
// other sequences left out, an overstruck character once.
const Case kMarkupCases[] = {
    {"colours inside the text", "x\x1b[33mcom\x1b[1;31mmit\x1b[m y\n", "commit", 0, {6, 19, 0}},
    {"no match in an escape", "\x1b[33mcommit\x1b[m\n\x1b[33m", "33m", 0, {-1, 0, 0}},
    {"no match in a title", "\x1b]0;NEEDLE\x07 x\n", "NEEDLE", 0, {-1, 0, 0}},
    {"overstrike bold", "N\bNA\bAM\bME\bE\n", "NAME", 0, {0, 10, 0}},
    {"overstrike underline", "-\b-a\bal\bl _\bx\n", "-al", 0, {0, 7, 0}},
    {"bold and underline at once", "_\bA\bA_\bb\bb\n", "Ab", 0, {0, 6, 0}},
    {"overstruck, ignoring case", "x\nN\bNA\bAM\bME\bE\n", "name", 0, {2, 12, 2}},
    {"a line after markup lines", "\x1b[1mab\x1b[m\nab\n", "ab", 5, {10, 12, 10}},
    {"a lone escape is shown, and found", "a\x1b", "a\x1b", 0, {0, 2, 0}},
    {"CR LF after an escape", "ab\x1b[m\r\ncd", "b\r", 0, {-1, 0, 0}},
    {"a wide character overstruck", "\xe5\xad\x97\b\b\xe5\xad\x97!\n", "\xe5\xad\x97!", 0, {0, 9, 0}},
};

TEST_F(TextSearch, Utf8LinesWithMarkupAreSearchedAsShown) {
  // Reads longer than any line, and reads that hold a line or two.
  for (const SearchSizes& sizes : {SearchSizes{}, SearchSizes{24, 1 << 20, 2}, SearchSizes{40, 1 << 20, 1}}) {
    SetSearchSizes(sizes);
    for (const Case& c : kMarkupCases) {
      SCOPED_TRACE(std::string(c.name) + ", " + SizesName(sizes));
      SearchedFile file(c.file);
      // In the first row, x and an escape of 5 bytes put "com" at 6; an escape of 7 follows at 9,
      // so "mit" ends at 19. An overstruck character counts at its first byte: in the NAME row the
      // first E is at 9, which gives the end 10, before the last backspace.
      const SearchPattern pattern = CompileSearchPattern(c.text, SearchCase::kSmart, TextEncoding::kUtf8);
      ExpectResult(SearchForward(file.fd, file.size, c.from, pattern), c.found);
      ExpectResult(SearchBackward(file.fd, file.size, pattern), c.found);
    }
  }
  // A pattern compiled without an encoding reads no escape sequences, so the 33m after the ESC and
  // the bracket is found as plain bytes.
  SearchedFile cp437("\x1b[33mab");
  ExpectResult(SearchForward(cp437.fd, cp437.size, 0, CompileSearchPattern("33m")), {2, 5, 0});
}

// Every match by a walk over the lines' shown texts.
std::vector<Occurrence> ShownMatches(const std::string& file, const std::string& text) {
  std::vector<Occurrence> all;
  StyledText shown;
  for (size_t line = 0; line < file.size();) {
    const size_t stop = std::min(file.find('\n', line), file.size() - 1) + 1;
    ReadStyledText(RowCode::kUtf8, file.substr(line, stop - line), CellStyle{}, shown);
    // The line end, CR LF or LF as shown, is no text.
    std::string_view searched = shown.shown;
    if (searched.ends_with("\r\n")) {
      searched.remove_suffix(2);
    } else if (searched.ends_with("\n")) {
      searched.remove_suffix(1);
    }
    // Going on at k + 1 rather than after the match lists overlapping matches too; the marks check
    // below drops them again.
    for (size_t k = searched.find(text); k != std::string::npos; k = searched.find(text, k + 1)) {
      all.push_back({static_cast<int64_t>(line + shown.source[k]),
                     static_cast<int64_t>(line + shown.source[k + text.size() - 1] + 1), static_cast<int64_t>(line)});
    }
    line = stop;
  }
  return all;
}

TEST_F(TextSearch, MarkupAgreesWithAWalkOverTheShownLines) {
  static const char* const kPieces[] = {"a", "a", "b", " ", "\n", "\n", "\r\n", "\x1b[1m", "\x1b[m", "\x1b[38;5;9m",
                                        "a\ba", "_\bb", "b\b_", "\b", "\x1b", "\x1b]0;ab\x07", "\x1b(B", "\xc3\xa9"};
  static const char* const kTexts[] = {"ab", "a b", "ba", "aa", "\x1b", "\b", "\xc3\xa9" "a", "b\r", "a\x1b"};
  std::mt19937 rng(11);
  for (int round = 0; round < 30; ++round) {
    std::string bytes;
    while (bytes.size() < 60 + rng() % 300) bytes += kPieces[rng() % std::size(kPieces)];
    SearchedFile file(bytes);
    for (const char* text : kTexts) {
      const SearchPattern pattern = CompileSearchPattern(text, SearchCase::kExact, TextEncoding::kUtf8);
      const std::vector<Occurrence> all = ShownMatches(bytes, text);
      for (const SearchSizes& sizes : {SearchSizes{}, SearchSizes{48, 1 << 20, 2}}) {
        SetSearchSizes(sizes);
        const int64_t from = static_cast<int64_t>(rng() % (bytes.size() + 1));
        SCOPED_TRACE("round " + std::to_string(round) + ", text " + ::testing::PrintToString(std::string(text)) + ", from " + std::to_string(from) + ", " + SizesName(sizes));
        // From a line start, as the pager searches: escapes open before it do not count.
        int64_t line_from = from;
        while (line_from > 0 && bytes[static_cast<size_t>(line_from - 1)] != '\n') --line_from;
        // line_from is now 0 or just after an LF. Since no match crosses a line, those of earlier
        // lines are the ones before it, and comparing o.line is enough for the backward answer.
        Found forward{-1, 0, 0};
        Found backward{-1, 0, 0};
        for (const Occurrence& o : all) {
          if (o.start >= line_from && forward.start < 0) forward = {o.start, o.end, o.line};
          if (o.line < line_from) backward = {o.start, o.end, o.line};
        }
        ExpectResult(SearchForward(file.fd, file.size, line_from, pattern), forward);
        ExpectResult(SearchBackward(file.fd, line_from, pattern), backward);
      }
      std::vector<MatchSpan> spans;
      for (size_t line = 0; line < bytes.size();) {
        const size_t stop = std::min(bytes.find('\n', line), bytes.size() - 1) + 1;
        FindMatchesInLine({reinterpret_cast<const uint8_t*>(bytes.data()) + line, stop - line}, pattern, spans);
        std::vector<std::pair<int32_t, int32_t>> got;
        std::vector<std::pair<int32_t, int32_t>> want;
        for (const MatchSpan& s : spans) got.emplace_back(s.begin, s.end);
        int64_t free_from = 0;
        for (const Occurrence& o : all) {
          if (o.line == static_cast<int64_t>(line) && o.start >= free_from) {
            want.emplace_back(static_cast<int32_t>(o.start - o.line), static_cast<int32_t>(o.end - o.line));
            free_from = o.end;
          }
        }
        // Unlike the searches above, the marks are checked on each line of the file, whatever from
        // was.
        EXPECT_EQ(got, want) << "line at " << line << ", text " << ::testing::PrintToString(std::string(text));
        line = stop;
      }
    }
  }
}

// Lines "line N", the text wanted on the last one only.
std::string NumberedLines(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "line " + std::to_string(i) + "\r\n";
  return out + "the end\r\n";
}

TEST_F(TextSearch, ReportsProgressAndCanBeCancelled) {
  const std::string bytes = NumberedLines(5000);
  SearchedFile file(bytes);
  SearchPattern end_text = CompileSearchPattern("the end");
  SearchPattern first_line = CompileSearchPattern("line 0");
  // The last line, "the end" and its CR LF, has 9 bytes, 7 of them text.
  const int64_t end_line = static_cast<int64_t>(bytes.size()) - 9;
  // The file has 53899 bytes, several times the stretch of 8000, so a search through it reports at
  // least the three times that the checks need. Both texts lie at the far end of their search,
  // which makes it read nearly the whole file.
  SetSearchSizes({1000, 8000, 4096});

  std::vector<double> seen;
  auto keep_going = [&](double fraction) {
    seen.push_back(fraction);
    return true;
  };
  auto stop_at_third = [&](double fraction) {
    seen.push_back(fraction);
    // The fraction is stored first, so the third call sees a size of 3 and returns false.
    return seen.size() < 3;
  };
  // Fractions tell the share of the work done, not the place in the file, so they rise for a
  // backward search too.
  auto expect_rising = [&] {
    ASSERT_GE(seen.size(), 3u);
    EXPECT_GT(seen.front(), 0.0);
    EXPECT_LT(seen.back(), 1.0);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
  };

  ExpectResult(SearchForward(file.fd, file.size, 0, end_text, keep_going), {end_line, end_line + 7, end_line});
  expect_rising();
  seen.clear();
  ExpectResult(SearchBackward(file.fd, file.size, first_line, keep_going), {0, 6, 0});
  expect_rising();

  seen.clear();
  EXPECT_EQ(SearchForward(file.fd, file.size, 0, end_text, stop_at_third).outcome, SearchOutcome::kCancelled);
  EXPECT_EQ(seen.size(), 3u);
  seen.clear();
  EXPECT_EQ(SearchBackward(file.fd, file.size, first_line, stop_at_third).outcome, SearchOutcome::kCancelled);
  EXPECT_EQ(seen.size(), 3u);

  // Less than one stretch to read: no call at all.
  seen.clear();
  // The stretch of 1048576 bytes is longer than the file. The callback is not reached, so the
  // search runs to its end even with one that would stop it.
  SetSearchSizes({1000, 1 << 20, 4096});
  ExpectResult(SearchForward(file.fd, file.size, 0, end_text, stop_at_third), {end_line, end_line + 7, end_line});
  EXPECT_TRUE(seen.empty());
}

TEST_F(TextSearch, AReadThatFailsIsReported) {
  // A folder can be opened for reading, but read on it fails with EISDIR, which gives a real
  // descriptor that yields no bytes. The size of 100 passed below only makes the searches try to
  // read.
  int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  SearchPattern pattern = CompileSearchPattern("a");
  for (SearchResult result : {SearchForward(folder, 100, 10, pattern), SearchBackward(folder, 100, pattern)}) {
    EXPECT_EQ(result.outcome, SearchOutcome::kReadFailed);
    EXPECT_EQ(result.error, EISDIR);
  }
  close(folder);
}

}  // namespace
}  // namespace tomeloom
