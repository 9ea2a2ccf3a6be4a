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
#include "platform/unicode.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

ViewerBufferState& vb = ViewerBuffer;

// Where a UTF-8 piece from `from` that may run to limit ends, found walking
// from its start: the last place up to limit where a character begins that
// joins no cluster before it, and no escape's attribute; limit when there is
// none after from.
int64_t Utf8Cut(const std::string& bytes, int64_t from, int64_t limit) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const int64_t size = static_cast<int64_t>(bytes.size());
  int64_t best = -1;
  Utf8Char before{0, 1, false};
  for (int64_t p = from; p <= limit && p < size;) {
    if (data[p] == 0xFF) {
      if (p > from) best = p;
      p += 2;
      before = {0, 1, false};
      continue;
    }
    Utf8Char c = DecodeUtf8(data + p, static_cast<size_t>(size - p));
    int32_t state = 0;
    bool joins = before.valid && c.valid && !IsGraphemeBreak(before.code_point, c.code_point, &state);
    if (!joins && p > from) best = p;
    p += c.length;
    before = c;
  }
  return best > from ? best : limit;
}

// The file as a list of line starts, by the viewer's rule: a line ends after
// an LF. A file larger than the window cuts a line into pieces of
// kLineBreakLength bytes, each piece that the line's end follows right away
// taking that end along.
struct Model {
  std::string bytes;
  std::vector<int64_t> starts;  // then the end, bytes.size(), as entry starts.size()

  explicit Model(std::string file, TextEncoding encoding = TextEncoding::kCp437) : bytes(std::move(file)) {
    int64_t end = static_cast<int64_t>(bytes.size());
    int64_t piece = end <= BufferCapacity ? end : kLineBreakLength;
    const bool cuts = encoding == TextEncoding::kUtf8 && end > BufferCapacity;
    auto next_piece = [&](int64_t p) { return cuts ? Utf8Cut(bytes, p, p + piece) : p + piece; };
    for (int64_t p = 0; p < end;) {
      starts.push_back(p);
      size_t found = bytes.find('\n', static_cast<size_t>(p));
      if (found == std::string::npos) {
        p = p + piece >= end ? end : next_piece(p);  // a last line without a line end
        continue;
      }
      int64_t lf = static_cast<int64_t>(found);
      bool whole = lf <= p + piece || (lf == p + piece + 1 && bytes[found - 1] == '\r');
      p = whole ? lf + 1 : next_piece(p);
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

// Text bytes of about length bytes in UTF-8 and beside it: characters of one
// to four bytes, combining marks and joiners after letters, colour escapes
// (whose attribute may look like a lead byte or be 0xFF), TABs and bytes that
// begin or continue no character.
std::string RandomUtf8Line(std::mt19937& rng, int length) {
  static const char* const kUnits[] = {
      "a", "b", " ", "\t", "Ж", "я", "é", "中", "文", "😀", "\u0301", "\u0301\u0302", "\u200D",
      "\xFF\x1E", "\xFF\xC3", "\xFF\xFF", "\xFF\xE2", "\x80", "\xC3", "\xE2\x82", "\xF0\x9F\x98"};
  std::string line;
  while (static_cast<int>(line.size()) < length) line += kUnits[rng() % std::size(kUnits)];
  return line;
}

enum class Edges { kCrLfSplit, kLineStartsAtEdge };

// CR LF lines of varied lengths, some beyond kLineBreakLength, a few with LF
// alone or a lone CR, cut to size (so the last line may lack its line end).
// Every multiple of the half window gets a CR LF split across it, or a line
// that starts on it, and so does the start of the last window and the
// multiples of the half window below it.
std::string MakeFile(size_t size, uint32_t seed, Edges edges, TextEncoding encoding = TextEncoding::kCp437) {
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < size) {
    unsigned kind = rng() % 100;
    int length = kind < 70 ? static_cast<int>(rng() % 81)
                 : kind < 92 ? 80 + static_cast<int>(rng() % 230)
                 : kind < 99 ? 300 + static_cast<int>(rng() % 900)
                             : 1200 + static_cast<int>(rng() % 3800);
    out += encoding == TextEncoding::kUtf8 ? RandomUtf8Line(rng, length) : RandomLine(rng, length);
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
  void Open(const std::string& bytes, TextEncoding encoding = TextEncoding::kCp437) {
    if (open_) CloseViewerBuffer();
    folder_.Write("shown.txt", bytes);
    StartScripted({});
    OpenViewerBuffer(ShortString("shown.txt"));
    SetBufferEncoding(encoding);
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

// UTF-8 pieces end before whatever their byte count would cut, and the steps
// up cut them the same way as the steps down.
TEST_F(ViewerBufferTest, Utf8StepsAgreeWithTheModel) {
  const size_t sizes[] = {29999, 30001, 60001, 314159};
  for (size_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    Model model(MakeFile(size, static_cast<uint32_t>(size) + 9, Edges::kCrLfSplit, TextEncoding::kUtf8),
                TextEncoding::kUtf8);
    Open(model.bytes, TextEncoding::kUtf8);
    RunAgainstModel(model, static_cast<uint32_t>(size) * 5 + 3, size > 100000 ? 6000 : 3000);
    if (HasFailure()) return;
  }
}

// Each kind of cut, in a file large enough to have pieces: where the piece's
// 300th byte ends, and where the next one begins.
TEST_F(ViewerBufferTest, Utf8PiecesNeverEndInsideACharacter) {
  struct CutCase {
    const char* name;
    std::string before;  // the line's start, up to the place in question
    std::string after;   // what follows it
    int piece;           // the first piece's bytes
  };
  const std::string a298(298, 'a');
  const std::string a299(299, 'a');
  const std::string a300(300, 'a');
  const CutCase kCases[] = {
      {"a whole character at the edge", a298 + "Ж", "b", 300},
      {"a character across the edge", a299 + "Ж", "b", 299},
      {"four bytes across the edge", a298 + "😀", "b", 298},
      {"a mark stays with its letter", a298 + "e\u0301", "b", 298},
      {"two marks stay with their letter", a299 + "e\u0301\u0301", "b", 299},
      {"an escape is not cut", a299 + "\xFF\x1E", "b", 299},
      {"an attribute that looks like a lead", a298 + "\xFF\xC3", "\xA9", 300},
      {"two leads are an escape", a298 + "\xFF\xFF", "b", 300},
      {"a stray continuation byte is a character", a299 + "\x80", "b", 300},
      {"a lead without its continuation", a299 + "\xC3", "b", 300},
      {"a mark after a TAB is a cluster of its own", a299 + "\t", "\u0301b", 300},
  };
  for (const CutCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string line = c.before + c.after + std::string(400, 'z') + "\n";
    Open(line + std::string(40000, '\n'), TextEncoding::kUtf8);
    ForwardLines(1);
    EXPECT_EQ(LineTextLength(), c.piece);
    EXPECT_EQ(vb.ScanPos, c.piece);
    ForwardLines(1);
    BackwardLines(1);
    EXPECT_EQ(vb.ScanPos, c.piece) << "the step up cuts elsewhere";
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
  for (TextEncoding encoding : {TextEncoding::kCp437, TextEncoding::kUtf8})
  for (size_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size) + (encoding == TextEncoding::kUtf8 ? ", UTF-8" : ""));
    Model model(MakeFile(size, static_cast<uint32_t>(size) + 3, Edges::kCrLfSplit, encoding), encoding);
    const std::string& bytes = model.bytes;
    Open(bytes, encoding);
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
