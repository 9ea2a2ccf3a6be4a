#include "viewer/line_index.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/background_news.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

// The count runs on its own thread: a test waits for it by yielding, never
// by sleeping a fixed time.
int64_t CountedLines(int64_t size) {
  int64_t lines;
  while ((lines = LinesIfCounted(size)) < 0) std::this_thread::yield();
  return lines;
}

struct Stopped {
  ~Stopped() { StopLineIndex(); }
};

TEST(LineIndex, NumbersComeFromOffsets) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<int64_t, int64_t>> numbers;  // offset, line
    int64_t lines;
  };
  const Case cases[] = {
      {"empty", "", {{0, 1}}, 0},
      {"last line without its end", "a\nb\n\nlast", {{0, 1}, {2, 2}, {4, 3}, {5, 4}, {7, 4}, {2, 2}}, 4},
      {"CR LF and LF alike", "one\r\ntwo\n", {{5, 2}, {3, 1}, {8, 2}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stopped stopped;
    SearchedFile file(c.text);
    StartLineIndex(file.fd);
    for (const auto& [offset, line] : c.numbers) EXPECT_EQ(LineNumberAt(offset), line) << offset;
    EXPECT_EQ(CountedLines(file.size), c.lines);
  }
  EXPECT_EQ(LineNumberAt(0), -1);  // no index runs
}

// Lines of 8 bytes: line n begins at 8 * (n - 1), whatever order the
// questions come in and whichever mark of the index they start from.
TEST(LineIndex, ALargeFileIsCountedInTheBackground) {
  constexpr int64_t kLines = 3 * kNearCount / 8 + 1000;
  std::string text;
  text.reserve(static_cast<size_t>(kLines) * 8);
  char line[16];
  for (int64_t n = 1; n <= kLines; ++n) {
    std::snprintf(line, sizeof line, "%07lld\n", static_cast<long long>(n));
    text += line;
  }
  Stopped stopped;
  SearchedFile file(text);
  StartLineIndex(file.fd);
  EXPECT_EQ(LineNumberAt(8 * 5), 6);
  ASSERT_EQ(CountedLines(file.size), kLines);
  // Numbers once too far ahead to count on the spot are known now: the key
  // wait is told, so that the screen can show them without a key.
  struct pollfd news = {BackgroundNewsFd(), POLLIN, 0};
  ASSERT_EQ(poll(&news, 1, 10000), 1);
  EXPECT_TRUE(TakeBackgroundNews());
  EXPECT_FALSE(TakeBackgroundNews());
  for (int64_t n : {kLines, int64_t{1}, kLines - 1, kLineMarkStride / 8 + 1, kLineMarkStride / 8, int64_t{40000},
                    int64_t{39990}, kLines / 2}) {
    EXPECT_EQ(LineNumberAt(8 * (n - 1)), n) << n;
    EXPECT_EQ(LineNumberAt(8 * (n - 1) + 7), n) << n;  // the line end is the line's
  }
}

TEST(LineIndex, AFileThatGrowsIsCountedOnAndOneThatShrinksAfresh) {
  Stopped stopped;
  SearchedFile file("one\ntwo\n");
  StartLineIndex(file.fd);
  EXPECT_EQ(CountedLines(8), 2);
  const std::string path = "/proc/self/fd/" + std::to_string(file.fd);
  const int out = open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(out, 0);
  ASSERT_EQ(write(out, "three\nfour", 10), 10);
  EXPECT_EQ(CountedLines(18), 4);
  EXPECT_EQ(LineNumberAt(14), 4);
  ASSERT_EQ(ftruncate(out, 4), 0);
  EXPECT_EQ(CountedLines(4), 1);
  close(out);
}

}  // namespace
}  // namespace tomeloom
