#include "viewer/viewer_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/program_ended.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

ViewerBufferState& vb = ViewerBuffer;

// The file as a list of line starts, by the viewer's rule: a line ends after
// an LF. A file larger than the window cuts a line into pieces of
// kLineBreakLength bytes, each piece that the line's end follows right away
// taking that end along.
struct Model {
  std::string bytes;
  std::vector<int64_t> starts;  // then the end, bytes.size(), as entry starts.size()

  explicit Model(std::string file) : bytes(std::move(file)) {
    int64_t end = static_cast<int64_t>(bytes.size());
    int64_t piece = end <= BufferCapacity ? end : kLineBreakLength;
    for (int64_t p = 0; p < end;) {
      starts.push_back(p);
      size_t found = bytes.find('\n', static_cast<size_t>(p));
      if (found == std::string::npos) {
        p = std::min(p + piece, end);  // a last line without a line end
        continue;
      }
      int64_t lf = static_cast<int64_t>(found);
      bool whole = lf <= p + piece || (lf == p + piece + 1 && bytes[found - 1] == '\r');
      p = whole ? lf + 1 : p + piece;
    }
  }
  int lines() const { return static_cast<int>(starts.size()); }
  int64_t Boundary(int i) const { return i < lines() ? starts[i] : static_cast<int64_t>(bytes.size()); }
  // Index of a line start, or lines() for the end; -1 for any other offset.
  int IndexOf(int64_t offset) const {
    if (offset == static_cast<int64_t>(bytes.size())) return lines();
    auto at = std::lower_bound(starts.begin(), starts.end(), offset);
    return at != starts.end() && *at == offset ? static_cast<int>(at - starts.begin()) : -1;
  }
  // Line i without its line end (LF or CR LF); empty past the last line.
  std::string Text(int i) const {
    if (i >= lines()) return "";
    std::string line = bytes.substr(static_cast<size_t>(Boundary(i)), static_cast<size_t>(Boundary(i + 1) - Boundary(i)));
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return line;
  }
};

int64_t FileOffset(int position) { return vb.BufferOffset + std::min<int>(position, vb.ValidLength); }

// The window's bytes and flags agree with the file, and the positions lie in it.
void ExpectSoundWindow(const Model& model) {
  ASSERT_GE(vb.BufferOffset, 0);
  ASSERT_LE(vb.BufferOffset + vb.ValidLength, vb.FileSize);
  EXPECT_EQ(vb.StartInBuffer, vb.BufferOffset == 0);
  EXPECT_EQ(vb.EndInBuffer, vb.BufferOffset + vb.ValidLength == vb.FileSize);
  ASSERT_EQ(std::memcmp(vb.Data, model.bytes.data() + vb.BufferOffset, static_cast<size_t>(vb.ValidLength)), 0)
      << "window at " << vb.BufferOffset << " holds other bytes than the file";
  for (int p : {vb.ScanPos, vb.PageTop, vb.LineStart, vb.LineEnd}) {
    EXPECT_GE(p, 0);
    EXPECT_LE(p, vb.ValidLength + 2);
  }
  if (vb.ScanPos > vb.ValidLength) {
    EXPECT_TRUE(vb.EndInBuffer);
  }
}

int ScanIndex(const Model& model) { return model.IndexOf(FileOffset(vb.ScanPos)); }

// The line LineStart..LineEnd names line i of the model (its text and start).
void ExpectLine(const Model& model, int i) {
  std::string text(reinterpret_cast<const char*>(vb.Data + vb.LineStart), static_cast<size_t>(LineTextLength()));
  EXPECT_EQ(FileOffset(vb.LineStart), model.Boundary(i));
  EXPECT_EQ(text, model.Text(i));
  if (i < model.lines()) {
    EXPECT_EQ(FileOffset(vb.LineEnd), model.Boundary(i + 1));
  }
}

std::string RandomLine(std::mt19937& rng, int length) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ0123456789.,\t";
  std::string line;
  for (int i = 0; i < length; ++i) line += kChars[rng() % (sizeof kChars - 1)];
  return line;
}

enum class Edges { kCrLfSplit, kLineStartsAtEdge };

// CR LF lines of varied lengths, some beyond kLineBreakLength, a few with LF
// alone or a lone CR, cut to size (so the last line may lack its line end).
// Every multiple of the half window gets a CR LF split across it, or a line
// that starts on it, and so does the start of the last window and the
// multiples of the half window below it.
std::string MakeFile(size_t size, uint32_t seed, Edges edges) {
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < size) {
    unsigned kind = rng() % 100;
    int length = kind < 70 ? static_cast<int>(rng() % 81)
                 : kind < 92 ? 80 + static_cast<int>(rng() % 230)
                 : kind < 99 ? 300 + static_cast<int>(rng() % 900)
                             : 1200 + static_cast<int>(rng() % 3800);
    out += RandomLine(rng, length);
    unsigned end = rng() % 20;
    out += end == 0 ? "\n" : end == 1 ? "\r" : "\r\n";
  }
  out.resize(size);
  std::vector<int64_t> edge_offsets;
  const int64_t half = BufferCapacity / 2;
  for (int64_t k = half; k < static_cast<int64_t>(size); k += half) edge_offsets.push_back(k);
  for (int64_t k = static_cast<int64_t>(size) - BufferCapacity; k > 0; k -= half) edge_offsets.push_back(k);
  for (int64_t k : edge_offsets) {
    if (edges == Edges::kCrLfSplit) {
      out[static_cast<size_t>(k - 1)] = '\r';
      if (k < static_cast<int64_t>(size)) out[static_cast<size_t>(k)] = '\n';
    } else {
      out[static_cast<size_t>(k - 1)] = '\n';
    }
  }
  return out;
}

class ViewerBufferTest : public ::testing::Test {
 protected:
  void Open(const std::string& bytes) {
    if (open_) CloseViewerBuffer();
    folder_.Write("shown.txt", bytes);
    StartScripted({});
    OpenViewerBuffer(ShortString("shown.txt"));
    open_ = true;
  }
  void TearDown() override {
    if (open_) CloseViewerBuffer();
  }
  TempFolder folder_;
  bool open_ = false;
};

// Random keys' worth of steps and jumps against the model. Each step starts
// at PageTop, as the viewer's keys do, except for runs of chained steps; the
// page top must keep naming its file byte through every slide of the window.
void RunAgainstModel(const Model& model, uint32_t seed, int operations) {
  std::mt19937 rng(seed);
  const int page = 21;
  bool page_held = true;
  ASSERT_NO_FATAL_FAILURE(ExpectSoundWindow(model));
  for (int op = 0; op < operations; ++op) {
    bool chained = rng() % 4 == 0;
    if (chained) {
      page_held = false;  // steps from elsewhere may drop the page top
    } else {
      if (!page_held) vb.PageTop = std::min(vb.ScanPos, vb.ValidLength);
      page_held = true;
      vb.ScanPos = vb.PageTop;
    }
    int64_t page_offset = FileOffset(vb.PageTop);
    int from = ScanIndex(model);
    ASSERT_GE(from, 0) << "ScanPos names no line start at op " << op;
    // Phases that drift down and up the file, so that the window slides
    // often in both directions.
    bool drifting_down = (op / 150) % 2 == 0;
    unsigned choice = rng() % 100;
    std::string what;
    if (choice < (drifting_down ? 60u : 25u)) {
      int n = 1 + static_cast<int>(rng() % (2 * page));
      what = "forward " + std::to_string(n);
      SCOPED_TRACE(what);
      ForwardLines(n);
      int to = std::min(from + n, model.lines());
      EXPECT_EQ(ScanIndex(model), to);
      EXPECT_EQ(vb.AtBottom, to == model.lines());
      EXPECT_FALSE(vb.AtTop);
      ExpectLine(model, from + n <= model.lines() ? from + n - 1 : model.lines());
    } else if (choice < 85) {
      int n = 1 + (rng() % 2 == 0 ? 0 : static_cast<int>(rng() % page));
      what = "backward " + std::to_string(n);
      SCOPED_TRACE(what);
      BackwardLines(n);
      int to = std::max(from - n, 0);
      EXPECT_EQ(ScanIndex(model), to);
      EXPECT_EQ(vb.AtTop, from - n <= 0);
      EXPECT_FALSE(vb.AtBottom);
      if (n == 1 && from > 0) ExpectLine(model, from - 1);
    } else if (choice < 87) {
      what = "jump to start";
      JumpToStart();
      EXPECT_EQ(ScanIndex(model), 0);
      EXPECT_TRUE(vb.AtTop);
      EXPECT_FALSE(vb.AtBottom);
      page_held = true;
    } else if (choice < 89) {
      what = "jump to end";
      JumpToEnd();
      EXPECT_EQ(ScanIndex(model), model.lines());
      EXPECT_EQ(vb.BufferOffset, vb.FileSize - vb.ValidLength);
      EXPECT_TRUE(vb.AtBottom);
      EXPECT_FALSE(vb.AtTop);
      page_held = true;
    } else {
      // The page at a line start in the window, most often its very first byte.
      int64_t low = vb.BufferOffset;
      int64_t high = vb.BufferOffset + vb.ValidLength;
      auto first = std::lower_bound(model.starts.begin(), model.starts.end(), low);
      auto last = std::upper_bound(model.starts.begin(), model.starts.end(), high);
      if (first == last) continue;
      auto pick = rng() % 2 == 0 ? first : first + static_cast<long>(rng() % static_cast<unsigned>(last - first));
      what = "page at " + std::to_string(*pick);
      vb.PageTop = static_cast<int16_t>(*pick - vb.BufferOffset);
      vb.ScanPos = vb.PageTop;
      page_held = true;
      continue;
    }
    SCOPED_TRACE("op " + std::to_string(op) + ": " + what);
    ASSERT_NO_FATAL_FAILURE(ExpectSoundWindow(model));
    if (page_held && what.rfind("jump", 0) != 0) {
      EXPECT_EQ(FileOffset(vb.PageTop), page_offset) << "the page top was lost in a slide";
    }
    if (rng() % 4 != 0 || what.rfind("jump", 0) == 0) {
      vb.PageTop = std::min(vb.ScanPos, vb.ValidLength);
      page_held = true;
    }
    if (::testing::Test::HasFailure()) return;
  }
}

TEST_F(ViewerBufferTest, StepsAgreeWithTheModelAroundTheWindowEdges) {
  const size_t sizes[] = {29999, 30000, 30001, 45000, 60001, 314159};
  for (size_t size : sizes) {
    for (Edges edges : {Edges::kCrLfSplit, Edges::kLineStartsAtEdge}) {
      SCOPED_TRACE("size " + std::to_string(size) + (edges == Edges::kCrLfSplit ? ", CR LF split" : ", line at edge"));
      Model model(MakeFile(size, static_cast<uint32_t>(size), edges));
      Open(model.bytes);
      EXPECT_EQ(vb.ValidLength, static_cast<int16_t>(std::min<size_t>(size, BufferCapacity)));
      EXPECT_EQ(vb.HalfLength, vb.ValidLength / 2);
      RunAgainstModel(model, static_cast<uint32_t>(size) * 7 + 1, size > 100000 ? 6000 : 3000);
      if (HasFailure()) return;
    }
  }
}

TEST_F(ViewerBufferTest, TinyAndOddFilesAgreeWithTheModel) {
  const std::string long_line(1000, 'y');
  const char* const files[] = {"", "x", "\n", "\r", "\r\n", "ab", "a\r\n", "a\r\nb", "\n\n\n", "a\rb\r\n",
                               "a\nb\r\nc\n", "\r\r\r", "x\r"};
  std::vector<std::string> all(std::begin(files), std::end(files));
  all.push_back(long_line);
  all.push_back(long_line + "\r\n" + long_line);
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE("file " + std::to_string(i) + " of " + std::to_string(all[i].size()) + " bytes");
    Model model(all[i]);
    Open(model.bytes);
    RunAgainstModel(model, static_cast<uint32_t>(i) + 11, 200);
    if (HasFailure()) return;
  }
}

TEST_F(ViewerBufferTest, LastLineWithoutLineEndRunsToTheLastByte) {
  Open("one\r\ntwo");
  ForwardLines(2);
  EXPECT_TRUE(vb.AtBottom);
  EXPECT_EQ(vb.LineEnd, vb.ValidLength + 2);
  EXPECT_EQ(LineTextLength(), 3);
  ForwardLines(1);  // from the end: the empty line
  EXPECT_EQ(vb.LineStart, vb.LineEnd);
  EXPECT_TRUE(vb.AtBottom);
}

// A file of one line far longer than the window: every step ends, forward
// pieces are kLineBreakLength long, and going up from the end counts them back
// from there; the window slides by half its length each time.
TEST_F(ViewerBufferTest, AnEndlessLineIsSteppedInPieces) {
  std::string bytes(100000, 'z');
  Open(bytes);
  Model model(bytes);
  for (int i = 0; i < 200; ++i) {
    ForwardLines(1);
    ASSERT_EQ(LineTextLength(), kLineBreakLength);
  }
  EXPECT_EQ(FileOffset(vb.ScanPos), 200 * kLineBreakLength);
  JumpToEnd();
  BackwardLines(1);
  EXPECT_EQ(FileOffset(vb.ScanPos), 100000 - kLineBreakLength);  // its start is out of reach
  for (int i = 0; i < 400 && !vb.AtTop; ++i) {
    BackwardLines(21);
    ASSERT_NO_FATAL_FAILURE(ExpectSoundWindow(model));
  }
  EXPECT_TRUE(vb.AtTop);
  EXPECT_EQ(vb.BufferOffset, 0);
}

// A jump to the line of a text byte, as a search makes it: the model's line,
// or piece, that holds the byte is on top, and steps from there agree with
// the model as after any other move.
TEST_F(ViewerBufferTest, JumpToLinePutsTheLineOfAByteOnTop) {
  const size_t sizes[] = {20000, 30000, 30001, 60001, 314159};
  for (size_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    Model model(MakeFile(size, static_cast<uint32_t>(size) + 3, Edges::kCrLfSplit));
    const std::string& bytes = model.bytes;
    Open(bytes);
    std::mt19937 rng(static_cast<uint32_t>(size));
    for (int jump = 0; jump < 300; ++jump) {
      size_t at = rng() % size;
      if (bytes[at] == '\n' || (bytes[at] == '\r' && at + 1 < size && bytes[at + 1] == '\n')) continue;
      const int64_t offset = static_cast<int64_t>(at);
      const int64_t line_start = at == 0 ? 0 : static_cast<int64_t>(bytes.rfind('\n', at - 1) + 1);
      const auto row = std::upper_bound(model.starts.begin(), model.starts.end(), offset) - model.starts.begin() - 1;
      SCOPED_TRACE("jump " + std::to_string(jump) + " to the line of byte " + std::to_string(offset));
      JumpToLine(line_start, offset);
      ASSERT_NO_FATAL_FAILURE(ExpectSoundWindow(model));
      EXPECT_EQ(ScanIndex(model), row);
      EXPECT_EQ(vb.PageTop, vb.ScanPos);
      EXPECT_EQ(vb.AtTop, row == 0);
      EXPECT_FALSE(vb.AtBottom);
      if (jump % 10 == 0) RunAgainstModel(model, static_cast<uint32_t>(jump), 40);
      if (HasFailure()) return;
    }
  }
}

// A file cut and grown at random while it is stepped through, always a prefix
// of the same bytes: the window only ever holds those bytes, never more than
// the file had when it was last measured, and a jump measures it afresh.
TEST_F(ViewerBufferTest, AFileThatGrowsAndShrinksWhileShownStaysSound) {
  const std::string bytes = MakeFile(120000, 5, Edges::kCrLfSplit);
  const size_t sizes[] = {0, 1, 500, 20000, 29999, 30000, 30001, 45000, 70000, 120000};
  std::mt19937 rng(17);
  size_t size = 70000;
  Open(bytes.substr(0, size));
  for (int op = 0; op < 12000; ++op) {
    unsigned choice = rng() % 100;
    std::string what;
    if (choice < 5) {
      size = rng() % 2 ? sizes[rng() % std::size(sizes)] : rng() % bytes.size();
      folder_.Write("shown.txt", bytes.substr(0, size));
      what = "the file now has " + std::to_string(size) + " bytes";
    } else {
      vb.PageTop = std::min(vb.ScanPos, vb.ValidLength);
      vb.ScanPos = vb.PageTop;
      if (choice < 57) {
        what = "forward";
        ForwardLines(1 + static_cast<int32_t>(rng() % 42));
      } else if (choice < 97) {
        what = "backward";
        BackwardLines(1 + static_cast<int32_t>(rng() % 21));
      } else if (choice < 98) {
        what = "jump to start";
        JumpToStart();
      } else {
        what = "jump to end";
        JumpToEnd();
      }
      if (what.rfind("jump", 0) == 0) {
        EXPECT_EQ(vb.FileSize, static_cast<int64_t>(size));
      }
    }
    SCOPED_TRACE("op " + std::to_string(op) + ": " + what);
    ASSERT_GE(vb.BufferOffset, 0);
    ASSERT_LE(vb.BufferOffset + vb.ValidLength, vb.FileSize);
    ASSERT_EQ(vb.ValidLength, std::min<int64_t>(vb.FileSize, BufferCapacity));
    ASSERT_EQ(std::memcmp(vb.Data, bytes.data() + vb.BufferOffset, static_cast<size_t>(vb.ValidLength)), 0);
    for (int p : {vb.ScanPos, vb.PageTop, vb.LineStart, vb.LineEnd}) {
      ASSERT_GE(p, 0);
      ASSERT_LE(p, vb.ValidLength + 2);
    }
  }
}

// A sysfs file gives fewer bytes than the size it reports: what the window
// holds is what the read gave, never bytes that the file does not have.
TEST(ViewerBuffer, AReadShorterThanTheSizeIsWhatTheFileHolds) {
  const char* const candidates[] = {"/sys/devices/system/cpu/possible", "/sys/devices/system/cpu/online",
                                    "/sys/kernel/mm/transparent_hugepage/enabled"};
  for (const char* name : candidates) {
    std::ifstream in(name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in || bytes.empty()) continue;
    SCOPED_TRACE(name);
    StartScripted({});
    OpenViewerBuffer(std::string_view(name));
    ASSERT_EQ(vb.FileSize, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vb.Data), static_cast<size_t>(vb.ValidLength)), bytes);
    JumpToEnd();
    BackwardLines(1);
    EXPECT_TRUE(vb.AtTop);
    CloseViewerBuffer();
    return;
  }
  GTEST_SKIP() << "no sysfs file here that reports more than it holds";
}

}  // namespace
}  // namespace tomeloom
