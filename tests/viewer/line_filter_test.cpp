/*
 * Tests line filters against a plain reference: the text is split into lines in memory,
 * FilterMatchesLine judges each one alone, and the scans over the file must land on the same
 * lines. The random test asks from the start of each line and from the end of the file, forward
 * and backward. Read sizes are settings shared by the whole process, so the fixture puts them back
 * after a test. The last test stops scans through their progress callback.
 */
#include "viewer/line_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/screen.h"

namespace tomeloom {
namespace {

class LineFilterScan : public ::testing::Test {
 protected:
  // The sizes outlive the test that set them. Without this, later tests would go on with the
  // 16-byte reads set below.
  void TearDown() override {
    SetFilterReadBytes(1 << 20);
    SetSearchSizes({});
    SetRegexSearchSizes({});
  }
};

// A text with a metacharacter becomes an expression and sets regex; one without is compiled as a
// plain text with smart case. Inverted is just stored: FilterMatchesLine is still compared with
// the plain match, and its callers apply the inversion.
LineFilter Filter(std::string_view text, bool inverted) {
  LineFilter filter;
  filter.inverted = inverted;
  if (HoldsRegexMetacharacters(text)) {
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to return
    // a filter.
    EXPECT_TRUE(filter.expression.Compile(text, RowCode::kUtf8)) << filter.expression.error();
    filter.regex = true;
  } else {
    filter.text = CompileSearchPattern(text, SearchCase::kSmart, TextEncoding::kUtf8);
  }
  return filter;
}

// Offsets are from the start of the file and text_end is exclusive: "ab\r\n" at 10 has start 10,
// text_end 12 and four bytes.
struct Line {
  int64_t start;
  int64_t text_end;
  std::string bytes;  // with its line end
};

std::vector<Line> SplitLines(const std::string& bytes) {
  std::vector<Line> lines;
  for (size_t at = 0; at < bytes.size();) {
    size_t lf = bytes.find('\n', at);
    const size_t next = lf == std::string::npos ? bytes.size() : lf + 1;
    size_t text_end = lf == std::string::npos ? bytes.size() : lf;
    // A CR counts as line end just before an LF, so a last line without LF keeps its CR as text.
    // The test against at keeps an empty line from looking at the byte before it.
    if (lf != std::string::npos && text_end > at && bytes[text_end - 1] == '\r') --text_end;
    lines.push_back({static_cast<int64_t>(at), static_cast<int64_t>(text_end), bytes.substr(at, next - at)});
    at = next;
  }
  return lines;
}

TEST(LineFilter, ALineMatchesOnWhatItShows) {
  const struct {
    const char* pattern;
    const char* line;
    bool matches;
  } cases[] = {
      {"needle", "a needle here\n", true},
      {"needle", "a Needle here", true},        // no capital: any case
      {"Needle", "a needle here", false},
      {"^commit", "\x1B[33mcommit 1a2b\x1B[m\n", true},
      {"33m", "\x1B[33mcommit\x1B[m", false},  // inside an escape
      {"commit", "\x1B[33mcom\x1B[1mmit\x1B[m", true},
      {"NAME", "N\bNA\bAM\bME\bE", true},       // overstrike
      {"^NAME$", "N\bNA\bAM\bME\bE\r\n", true},
      {"x", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " in " + c.line);
    const std::string line = c.line;
    const auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    EXPECT_EQ(FilterMatchesLine(Filter(c.pattern, false), bytes), c.matches);
  }
}

// Every scan agrees with a look at each line alone, from every line start,
// for texts and expressions, shown and hidden, with reads shorter than a line.
TEST_F(LineFilterScan, ScansFindWhatEachLineSays) {
  // The fixed seed gives the same text in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  const char* words[] = {"ab", "b", "x", " ", "\x1B[1m", "\x1B[m", "needle", "\r", "Ab", "a\bab\bb"};
  std::string bytes;
  for (int line = 0; line < 80; ++line) {
    std::string text;
    const size_t length = line % 17 == 5 ? 60 : rng() % 14;  // some longer than a read
    while (text.size() < length) text += words[rng() % 10];
    bytes += text + (line % 4 == 0 ? "\r\n" : "\n");
  }
  bytes += "ab x";  // a last line without its end
  SearchedFile file(bytes);
  const std::vector<Line> lines = SplitLines(bytes);
  const char* patterns[] = {"ab", "needle", "Ab", "^b", "x$", "a b", "zzz"};
  for (int read : {16, 1 << 20}) {
    SetFilterReadBytes(read);
    SetSearchSizes({read, 64, 4096});
    SetRegexSearchSizes({std::max(read, 32), 64, 8});
    for (const char* pattern : patterns) {
      for (bool inverted : {false, true}) {
        const LineFilter filter = Filter(pattern, inverted);
        std::vector<bool> shown;
        for (const Line& line : lines) {
          const auto* p = reinterpret_cast<const uint8_t*>(line.bytes.data());
          shown.push_back(FilterMatchesLine(filter, std::span<const uint8_t>(p, line.bytes.size())) != inverted);
        }
        for (size_t i = 0; i <= lines.size(); ++i) {
          // One step past the last line asks from the end of the file: forward must then find
          // nothing, and backward looks over the whole file.
          const int64_t at = i < lines.size() ? lines[i].start : file.size;
          SCOPED_TRACE(std::string(inverted ? "&!" : "&") + pattern + " at " + std::to_string(at) + ", reads of " +
                       std::to_string(read));
          // Forward takes in the line that starts at the offset; backward, further down, begins
          // with the line before it.
          size_t next = i;
          while (next < lines.size() && !shown[next]) ++next;
          const ShownLine forward = NextShownLine(file.fd, file.size, at, filter);
          if (next == lines.size()) {
            EXPECT_EQ(forward.outcome, SearchOutcome::kNotFound);
          } else {
            ASSERT_EQ(forward.outcome, SearchOutcome::kFound);
            EXPECT_EQ(forward.start, lines[next].start);
            EXPECT_EQ(forward.text_end, lines[next].text_end);
          }
          size_t before = i;
          while (before > 0 && !shown[before - 1]) --before;
          const ShownLine backward = PreviousShownLine(file.fd, at, filter);
          if (before == 0) {
            EXPECT_EQ(backward.outcome, SearchOutcome::kNotFound);
          } else {
            ASSERT_EQ(backward.outcome, SearchOutcome::kFound);
            EXPECT_EQ(backward.start, lines[before - 1].start);
            EXPECT_EQ(backward.text_end, lines[before - 1].text_end);
          }
        }
      }
    }
  }
}

TEST_F(LineFilterScan, ProgressCanStopAScan) {
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += "a line that holds no match\n";
  bytes += "needle\n";
  SearchedFile file(bytes);
  const SearchProgress stop = [](double) { return false; };
  for (bool inverted : {false, true}) {
    SCOPED_TRACE(inverted ? "&!" : "&");
    // Both filters show just the last line: "needle" matches it alone, and the inverted "line"
    // hides the others. It is 7 bytes long, hence size - 7. The scan without a callback then shows
    // that the stop, not the text, ended the two before.
    const LineFilter filter = Filter(inverted ? "line" : "needle", inverted);
    EXPECT_EQ(NextShownLine(file.fd, file.size, 0, filter, stop).outcome, SearchOutcome::kCancelled);
    EXPECT_EQ(PreviousShownLine(file.fd, file.size - 7, filter, stop).outcome, SearchOutcome::kCancelled);
    const ShownLine found = NextShownLine(file.fd, file.size, 0, filter);
    ASSERT_EQ(found.outcome, SearchOutcome::kFound);
    EXPECT_EQ(found.start, file.size - 7);
  }
}

}  // namespace
}  // namespace tomeloom
