/*
 * Runs input through the spool and checks the file it leaves: bytes pass unchanged unless they
 * begin with a UTF-16 mark, in which case they come out as UTF-8. The spool is process-wide state,
 * so StartSpool replaces whatever ran before it, and free functions report its descriptors, size
 * and problem. A caller repeats SpoolArrived until SpoolInputFd turns negative, which happens at
 * the end of the input but also when the copy has gone as far as the reach. Other tests cover
 * which files want a spool, that pause at the reach, and the closing of descriptors.
 */
#include "platform/input_spool.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/screen.h"

namespace tomeloom {
namespace {

using namespace std::string_literals;

// A failed open is recorded but does not stop the test: read then fails on -1, the loop ends at
// once and the result is empty.
std::string ReadWhole(const std::string& name) {
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << name;
  std::string bytes;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(got));
  close(fd);
  return bytes;
}

// Copies until the spool has taken all that is there now.
void TakeWhatCame() {
  // SpoolArrived returns true while it makes progress. The write end is still open here, so a call
  // on the drained pipe has to return false and not wait for more.
  while (SpoolArrived()) {
  }
}

// The spool's file after the chunks came through a pipe one by one, the
// spool copying between them.
std::string ThroughPipe(const std::vector<std::string>& chunks) {
  int ends[2];
  EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
  std::string name, error;
  EXPECT_TRUE(StartSpool(ends[0], &name, &error)) << error;
  // Writing and copying take turns, so a chunk's end is also the end of a read. This is how the
  // cases cut a mark or a surrogate pair in two.
  for (const std::string& chunk : chunks) {
    // Nobody reads during this write, so a chunk must fit in the pipe's buffer or the test would
    // block here.
    EXPECT_EQ(write(ends[1], chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    TakeWhatCame();
  }
  // Without this close the pipe has no end of file, and the loop below would wait for input for
  // ever.
  close(ends[1]);
  while (SpoolInputFd() >= 0) SpoolArrived();
  EXPECT_TRUE(SpoolProblem().empty()) << SpoolProblem();
  return ReadWhole(name);
}

// The same bytes from a regular file, which gives them all at once.
std::string ThroughFile(const std::vector<std::string>& chunks) {
  TempFolder folder;
  std::string whole;
  for (const std::string& chunk : chunks) whole += chunk;
  folder.Write("in.txt", whole);
  std::string name, error;
  // The opened descriptor passes to the spool, which closes it; the test keeps no copy to close.
  EXPECT_TRUE(StartSpool(open("in.txt", O_RDONLY | O_CLOEXEC), &name, &error)) << error;
  while (SpoolInputFd() >= 0) SpoolArrived();
  return ReadWhole(name);
}

TEST(InputSpool, KeepsBytesAndWritesUtf16AsUtf8) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;  // as they arrive on a pipe
    std::string kept;
  };
  const std::string replacement = "\xEF\xBF\xBD";
  // Literals with a zero byte need the s suffix, or the string would stop at that byte. Some are
  // split because a hex escape swallows following hex digits: "\x1Eab" would be one escape. In the
  // surrogate pair, 3D D8 00 DE reads as D83D DE00, which is 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600, or F0 9F 98 80 in UTF-8.
  const Case cases[] = {
      {"nothing", {}, ""},
      {"text byte for byte", {"ab\r\n", "cd"}, "ab\r\ncd"},
      {"colour escapes are no mark", {"\xFF\x1E" "ab\xFF"}, "\xFF\x1E" "ab\xFF"},
      {"a first FF alone", {"\xFF"}, "\xFF"},
      {"FE FE is no mark", {"\xFE", "\xFE" "a"}, "\xFE\xFE" "a"},
      {"a UTF-8 mark is kept", {"\xEF\xBB\xBF" "a"}, "\xEF\xBB\xBF" "a"},
      {"a mark alone", {"\xFF\xFE"}, ""},
      {"little-endian", {"\xFF\xFEH\0i\0\xE9\0\n\0"s}, "Hi\xC3\xA9\n"},
      {"big-endian", {"\xFE\xFF\0H\0i\x20\xAC"s}, "Hi\xE2\x82\xAC"},
      {"a surrogate pair", {"\xFF\xFE\x3D\xD8\x00\xDE"s}, "\xF0\x9F\x98\x80"},
      {"the mark, a unit and a pair cut between reads",
       {"\xFF", "\xFE" "a", "\0\x3D"s, "\xD8\0"s, "\xDE" "b", "\0"s},
       "a\xF0\x9F\x98\x80" "b"},
      {"a high surrogate before no low one", {"\xFF\xFE\x3D\xD8" "A\0"s}, replacement + "A"},
      {"a low surrogate alone", {"\xFF\xFE\x00\xDE" "A\0"s}, replacement + "A"},
      {"a high surrogate at the end", {"\xFF\xFE" "A\0\x3D\xD8"s}, "A" + replacement},
      {"an odd byte at the end", {"\xFF\xFE" "A\0B"s}, "A" + replacement},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ThroughPipe(c.chunks), c.kept);
    EXPECT_EQ(ThroughFile(c.chunks), c.kept);
  }
}

TEST(InputSpool, WantedForUtf16AndForFilesWhoseSizeSaysNothing) {
  TempFolder folder;
  struct Case {
    const char* name;
    std::string path;
    std::string bytes;  // written first when path is in the folder
    bool wanted;
  };
  // The empty file and /proc/self/status both report a size of 0, so the size alone cannot decide;
  // only the second has text to give. /dev/zero would give bytes without end.
  const Case cases[] = {
      {"plain text", "plain.txt", "text\n", false},
      {"an empty file, which may grow", "empty.txt", "", false},
      {"a first FF alone", "ff.txt", "\xFF", false},
      {"colour escapes", "colour.txt", "\xFF\x1E" "a", false},
      {"UTF-16, little-endian", "le.txt", "\xFF\xFE" "a\0"s, true},
      {"UTF-16, big-endian", "be.txt", "\xFE\xFF\0a"s, true},
      {"a size of 0 that holds text", "/proc/self/status", "", true},
      {"a device", "/dev/zero", "", false},
      {"a folder", ".", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.path[0] != '/' && c.path != ".") folder.Write(c.path, c.bytes);
    const int fd = open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Asking does not hand the descriptor over, so the test closes it itself, unlike one given to
    // StartSpool.
    EXPECT_EQ(WantsSpool(fd), c.wanted);
    close(fd);
  }
}

// A pipe (spliced) and a file (read through the buffer) are copied only as
// far as wanted, then on when more is wanted.
TEST(InputSpool, CopiesOnlyAsFarAsTheReach) {
  constexpr int64_t kMiB = 1 << 20;
  // Three times the first reach set below, so the copy has to stop with input left over. It is
  // also far more than a pipe holds by default, hence the writer thread.
  const std::string whole(3 * kMiB, 'y');
  for (const bool pipe_input : {true, false}) {
    SCOPED_TRACE(pipe_input ? "pipe" : "file");
    TempFolder folder;
    int input = -1;
    std::thread writer;
    if (pipe_input) {
      int ends[2];
      ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
      input = ends[0];
      writer = std::thread([&whole, out = ends[1]] {
        // A write to a pipe may take part of the bytes, so the loop goes on from where the last
        // one stopped. It blocks while the spool is paused.
        for (size_t done = 0; done < whole.size();) {
          const ssize_t n = write(out, whole.data() + done, whole.size() - done);
          if (n <= 0) break;
          done += static_cast<size_t>(n);
        }
        close(out);
      });
    } else {
      folder.Write("in.txt", whole);
      input = open("in.txt", O_RDONLY | O_CLOEXEC);
    }
    std::string name, error;
    ASSERT_TRUE(StartSpool(input, &name, &error)) << error;
    EXPECT_EQ(SpoolReach(), kSpoolFirstReach);
    SetSpoolReach(kMiB);
    // Ends at the reach, not at the end of the input: SpoolInputFd gives a negative number while
    // the copy is paused, so a caller has nothing to poll.
    while (SpoolInputFd() >= 0) {
      struct pollfd ready = {SpoolInputFd(), POLLIN, 0};
      poll(&ready, 1, 1000);
      SpoolArrived();
    }
    // Tells a pause from an end: the input is still open although SpoolInputFd is negative.
    EXPECT_TRUE(SpoolReading());
    EXPECT_GE(SpoolSize(), kMiB);
    EXPECT_LE(SpoolSize(), kMiB + 64 * 1024);  // a read of the buffer at most past it
    // Some 2 MiB are still to come, but at the reach a call copies nothing and says so.
    EXPECT_FALSE(SpoolArrived());
    // A wider reach makes SpoolInputFd give the input again, and the copy goes on from where it
    // paused.
    SetSpoolReach(kSpoolFirstReach);
    // The last call that finds the input ended says so, though nothing came.
    bool last_told = false;
    while (SpoolInputFd() >= 0) {
      struct pollfd ready = {SpoolInputFd(), POLLIN, 0};
      poll(&ready, 1, 1000);
      last_told = SpoolArrived();
    }
    EXPECT_TRUE(last_told);
    EXPECT_FALSE(SpoolReading());
    EXPECT_EQ(SpoolSize(), static_cast<int64_t>(whole.size()));
    // The file pass starts no thread, so there is nothing to join. In the pipe pass the thread
    // must be joined before its object is destroyed, which would otherwise end the program.
    if (writer.joinable()) writer.join();
    EXPECT_EQ(ReadWhole(name), whole);
  }
}

// Going from one copied file to another keeps no descriptor of the first.
TEST(InputSpool, ANewSpoolOrItsEndClosesTheOldOnesDescriptors) {
  // With the write end closed at once, the read end is the one descriptor left to follow.
  auto open_pipe = [] {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[1]);
    return ends[0];
  };
  auto is_open = [](int fd) { return fcntl(fd, F_GETFD) != -1; };
  std::string name, error;
  const int first_input = open_pipe();
  ASSERT_TRUE(StartSpool(first_input, &name, &error)) << error;
  const int first_file = SpoolFileFd();
  // Opened while the first spool still holds its descriptors, so it gets a number of its own. A
  // reused number would make is_open(first_input) answer for the new pipe.
  const int second_input = open_pipe();
  ASSERT_TRUE(StartSpool(second_input, &name, &error)) << error;
  EXPECT_FALSE(is_open(first_input));
  EXPECT_FALSE(is_open(first_file));
  const int second_file = SpoolFileFd();
  EXPECT_TRUE(is_open(second_input));
  EXPECT_TRUE(is_open(second_file));
  EndSpool();
  EXPECT_FALSE(is_open(second_input));
  EXPECT_FALSE(is_open(second_file));
  EXPECT_EQ(SpoolFileFd(), -1);
  EXPECT_EQ(SpoolInputFd(), -1);
}

}  // namespace
}  // namespace tomeloom
