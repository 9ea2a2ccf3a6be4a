#include "viewer/text_search.h"

// A search never looks at the file's bytes as such but at their text: escapes
// left out, letters folded when case is ignored, and, for a text that holds a
// CR, the CR of each CR LF left out. Each read of chunk_bytes becomes text and
// is searched with memmem. The last length - 1 bytes of text are carried in
// front of the next piece, so a match over the edge of a read is found whole,
// however many escapes lie inside it. Where the text came from is kept as runs
// (text index, read index), one for each stretch between bytes left out; a
// read with more escapes than runs is turned into text in several pieces.
// A read without 0xFF, searched for an exact text, is searched where it was
// read and nothing is copied: the usual case, and the fastest.
//
// Whether a byte is an escape's attribute depends only on the 0xFF bytes right
// before it: after an odd number of them it is one. So a search starts at any
// offset, looking back over no more than a run of 0xFF.
//
// Backward, reads go from from_offset towards the start of the file. Each is
// searched forward for its last match, with the first length - 1 text bytes
// after it (taken from the read searched before) put behind it, for a match
// that starts in it and ends past its edge.

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace tomeloom {

namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kEscapeLead = 0xFF;  // a ColourEscape's first byte

SearchSizes sizes;

bool IsCapital(uint8_t c) { return c >= 'A' && c <= 'Z'; }
uint8_t Folded(uint8_t c) { return IsCapital(c) ? static_cast<uint8_t>(c + 0x20) : c; }

// Eight bytes at once. Bit 7 of each sum says ">= 'A'" and "> 'Z'" for the
// byte's low seven bits; no sum carries into the next byte.
uint64_t FoldedWord(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  uint64_t low = w & ~kHigh;
  uint64_t from_a = low + (0x80 - 'A') * kOnes;
  uint64_t past_z = low + (0x7F - 'Z') * kOnes;
  uint64_t capital = ~w & from_a & ~past_z & kHigh;
  return w | (capital >> 2);
}

void CopyFolded(uint8_t* to, const uint8_t* from, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, from + i, 8);
    w = FoldedWord(w);
    std::memcpy(to + i, &w, 8);
  }
  for (; i < n; ++i) to[i] = Folded(from[i]);
}

// Where a stretch of text begins: its index in the piece's text and in the read.
struct TextRun {
  uint32_t text;
  uint32_t raw;
};

struct TextRules {
  bool fold;
  bool drop_cr;
};

// raw[index], or next at end (the byte after the read, -1 past the file's end).
int ByteAt(const uint8_t* raw, size_t index, size_t end, int next) { return index < end ? raw[index] : next; }

// The first CR in raw[from, stop) that an LF follows, or stop.
size_t CrOfCrLf(const uint8_t* raw, size_t from, size_t stop, size_t end, int next) {
  while (from < stop) {
    const void* cr = std::memchr(raw + from, kCarriageReturn, stop - from);
    if (!cr) return stop;
    size_t at = static_cast<size_t>(static_cast<const uint8_t*>(cr) - raw);
    if (ByteAt(raw, at + 1, end, next) == kLineFeed) return at;
    from = at + 1;
  }
  return stop;
}

// Appends the text of raw[r, end) at out + length, one run per stretch, and
// stops early when run_count reaches run_cap; returns where it stopped.
// skip_attribute: raw[r] comes right after an escape's 0xFF.
size_t BuildText(const uint8_t* raw, size_t r, size_t end, int next, TextRules rules, bool& skip_attribute,
                 uint8_t* out, size_t& length, TextRun* runs, size_t& run_count, size_t run_cap) {
  while (r < end) {
    if (skip_attribute) {
      skip_attribute = false;
      // The line end is never an attribute: the escape stands alone.
      if (raw[r] != kLineFeed) {
        ++r;
        continue;
      }
    }
    const void* lead = std::memchr(raw + r, kEscapeLead, end - r);
    size_t stop = lead ? static_cast<size_t>(static_cast<const uint8_t*>(lead) - raw) : end;
    while (r < stop) {
      size_t text_end = rules.drop_cr ? CrOfCrLf(raw, r, stop, end, next) : stop;
      if (text_end > r) {
        if (run_count == run_cap) return r;
        runs[run_count++] = {static_cast<uint32_t>(length), static_cast<uint32_t>(r)};
        if (rules.fold) {
          CopyFolded(out + length, raw + r, text_end - r);
        } else {
          std::memcpy(out + length, raw + r, text_end - r);
        }
        length += text_end - r;
      }
      r = text_end < stop ? text_end + 1 : stop;
    }
    if (stop < end) {
      skip_attribute = true;
      r = stop + 1;
    }
  }
  return r;
}

// The run that holds text byte u, and u's index in the read.
size_t RunOf(const TextRun* runs, size_t run_count, size_t u) {
  const TextRun* after =
      std::upper_bound(runs, runs + run_count, u, [](size_t value, const TextRun& r) { return value < r.text; });
  return static_cast<size_t>(after - runs) - 1;
}
size_t RawIndex(const TextRun* runs, size_t run_count, size_t u) {
  const TextRun& run = runs[RunOf(runs, run_count, u)];
  return run.raw + (u - run.text);
}

// Up to n bytes at offset; short only at the end of the file. -1 on error.
ssize_t ReadAt(int fd, uint8_t* to, size_t n, int64_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = pread(fd, to + done, n - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

class Searcher {
 public:
  Searcher(int fd, const SearchPattern& pattern)
      : fd_(fd),
        pattern_(pattern),
        keep_(static_cast<size_t>(pattern.length > 0 ? pattern.length - 1 : 0)),
        chunk_(static_cast<size_t>(sizes.chunk_bytes)),
        run_cap_(static_cast<size_t>(sizes.escape_runs)),
        rules_{!pattern.exact_case, pattern.holds_cr},
        raw_buffer_(new uint8_t[chunk_ + 2 * kMaxSearchLength]),
        text_buffer_(new uint8_t[chunk_ + 2 * kMaxSearchLength]),
        runs_(new TextRun[run_cap_]),
        raw_(raw_buffer_.get() + kMaxSearchLength),
        text_(text_buffer_.get() + kMaxSearchLength) {}

  SearchResult Forward(int64_t file_size, int64_t from, const SearchProgress& progress);
  SearchResult Backward(int64_t from, const SearchProgress& progress);

 private:
  size_t BuildPiece(size_t r, size_t end, int next, bool& skip_attribute);
  void OffsetsOf(size_t t, size_t n, int64_t* out) const;
  void KeepCarry();
  bool ReadHead(int64_t from);
  bool AttributeAt(int64_t offset, bool& attribute);
  SearchResult Found(int64_t start, int64_t end);
  SearchResult Failed() const;

  const int fd_;
  const SearchPattern& pattern_;
  const size_t keep_;  // text bytes carried over an edge: one less than a match
  const size_t chunk_;
  const size_t run_cap_;
  const TextRules rules_;
  // Each has kMaxSearchLength bytes before the read (for the carry) and after
  // it (for the lookahead byte and the head).
  std::unique_ptr<uint8_t[]> raw_buffer_;
  std::unique_ptr<uint8_t[]> text_buffer_;
  std::unique_ptr<TextRun[]> runs_;
  uint8_t* const raw_;
  uint8_t* const text_;

  // The text being searched: carry, then piece, then (backward) head.
  uint8_t* s_ = nullptr;
  size_t carry_len_ = 0;
  size_t piece_end_ = 0;
  size_t s_len_ = 0;
  size_t run_count_ = 0;
  int64_t base_ = 0;  // file offset of raw_[0]

  uint8_t carry_[kMaxSearchLength];
  int64_t carry_at_[kMaxSearchLength];
  uint8_t head_[kMaxSearchLength];
  int64_t head_at_[kMaxSearchLength];
  size_t head_len_ = 0;
};

// The text of raw_[r, end) behind the carry, at s_; returns where it stopped.
size_t Searcher::BuildPiece(size_t r, size_t end, int next, bool& skip_attribute) {
  size_t c = carry_len_;
  if (pattern_.exact_case && !pattern_.holds_cr && !skip_attribute && r == 0 &&
      !std::memchr(raw_, kEscapeLead, end)) {
    std::memcpy(raw_ - c, carry_, c);
    runs_[0] = {0, 0};
    run_count_ = 1;
    s_ = raw_ - c;
    piece_end_ = s_len_ = c + end;
    return end;
  }
  std::memcpy(text_ - c, carry_, c);
  size_t length = 0;
  run_count_ = 0;
  size_t stop = BuildText(raw_, r, end, next, rules_, skip_attribute, text_, length, runs_.get(), run_count_,
                          run_cap_);
  s_ = text_ - c;
  piece_end_ = s_len_ = c + length;
  return stop;
}

// File offsets of the text bytes s_[t, t + n).
void Searcher::OffsetsOf(size_t t, size_t n, int64_t* out) const {
  size_t k = 0;
  if (t < piece_end_ && run_count_ > 0) k = RunOf(runs_.get(), run_count_, t > carry_len_ ? t - carry_len_ : 0);
  for (size_t i = 0; i < n; ++i, ++t) {
    if (t < carry_len_) {
      out[i] = carry_at_[t];
    } else if (t < piece_end_) {
      size_t u = t - carry_len_;
      while (k + 1 < run_count_ && runs_[k + 1].text <= u) ++k;
      out[i] = base_ + runs_[k].raw + static_cast<int64_t>(u - runs_[k].text);
    } else {
      out[i] = head_at_[t - piece_end_];
    }
  }
}

// The last keep_ text bytes before the head become the carry.
void Searcher::KeepCarry() {
  size_t keep = std::min(keep_, piece_end_);
  size_t from = piece_end_ - keep;
  int64_t at[kMaxSearchLength];
  OffsetsOf(from, keep, at);
  std::memmove(carry_, s_ + from, keep);
  std::memcpy(carry_at_, at, keep * sizeof at[0]);
  carry_len_ = keep;
}

bool Searcher::AttributeAt(int64_t offset, bool& attribute) {
  uint8_t block[256];
  int64_t leads = 0;
  for (int64_t at = offset; at > 0;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(sizeof block, at));
    ssize_t got = ReadAt(fd_, block, n, at - static_cast<int64_t>(n));
    if (got < 0) return false;
    if (static_cast<size_t>(got) < n) break;  // offset lies past the end
    size_t i = n;
    while (i > 0 && block[i - 1] == kEscapeLead) --i;
    leads += static_cast<int64_t>(n - i);
    if (i > 0) break;
    at -= static_cast<int64_t>(n);
  }
  attribute = leads % 2 == 1;
  return true;
}

// The first keep_ text bytes from `from` on, for a match that starts before it.
bool Searcher::ReadHead(int64_t from) {
  head_len_ = 0;
  if (keep_ == 0) return true;
  uint8_t before = 0;
  ssize_t read = ReadAt(fd_, &before, 1, from - 1);
  if (read < 0) return false;
  if (read == 0 || before == kLineFeed) return true;  // no match runs over a line start
  bool skip_attribute = false;
  if (!AttributeAt(from, skip_attribute)) return false;
  carry_len_ = 0;
  for (int64_t pos = from; head_len_ < keep_;) {
    ssize_t got = ReadAt(fd_, raw_, chunk_ + 1, pos);
    if (got < 0) return false;
    size_t end = std::min(static_cast<size_t>(got), chunk_);
    int next = static_cast<size_t>(got) > end ? raw_[end] : -1;
    base_ = pos;
    for (size_t r = 0; r < end && head_len_ < keep_;) {
      r = BuildPiece(r, end, next, skip_attribute);
      size_t n = std::min(keep_ - head_len_, piece_end_);
      std::memcpy(head_ + head_len_, s_, n);
      OffsetsOf(0, n, head_at_ + head_len_);
      head_len_ += n;
    }
    if (static_cast<size_t>(got) <= chunk_) break;
    pos += static_cast<int64_t>(end);
  }
  return true;
}

SearchResult Searcher::Failed() const {
  SearchResult result;
  result.outcome = SearchOutcome::kReadFailed;
  result.error = errno;
  return result;
}

SearchResult Searcher::Found(int64_t start, int64_t end) {
  SearchResult result;
  result.outcome = SearchOutcome::kFound;
  result.match_start = start;
  result.match_end = end;
  // The read at base_ is still in raw_; most lines start inside it.
  if (start > base_) {
    const void* lf = memrchr(raw_, kLineFeed, static_cast<size_t>(start - base_));
    if (lf) {
      result.line_start = base_ + (static_cast<const uint8_t*>(lf) - raw_) + 1;
      return result;
    }
  }
  for (int64_t at = std::min(start, base_); at > 0;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk_), at));
    if (ReadAt(fd_, raw_, n, at - static_cast<int64_t>(n)) != static_cast<ssize_t>(n)) return Failed();
    at -= static_cast<int64_t>(n);
    const void* lf = memrchr(raw_, kLineFeed, n);
    if (lf) {
      result.line_start = at + (static_cast<const uint8_t*>(lf) - raw_) + 1;
      return result;
    }
  }
  result.line_start = 0;
  return result;
}

SearchResult Searcher::Forward(int64_t file_size, int64_t from, const SearchProgress& progress) {
  from = std::max<int64_t>(from, 0);
  if (from >= file_size) return {};
  bool skip_attribute = false;
  if (!AttributeAt(from, skip_attribute)) return Failed();
  const size_t m = static_cast<size_t>(pattern_.length);
  carry_len_ = 0;
  head_len_ = 0;
  int64_t reported = from;
  for (int64_t pos = from; pos < file_size;) {
    size_t end = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk_), file_size - pos));
    size_t lookahead = pos + static_cast<int64_t>(end) < file_size ? 1 : 0;
    ssize_t got = ReadAt(fd_, raw_, end + lookahead, pos);
    if (got < 0) return Failed();
    // A file that shrank ends where its bytes end.
    if (static_cast<size_t>(got) < end) {
      end = static_cast<size_t>(got);
      file_size = pos + got;
    }
    int next = static_cast<size_t>(got) > end ? raw_[end] : -1;
    base_ = pos;
    for (size_t r = 0; r < end;) {
      r = BuildPiece(r, end, next, skip_attribute);
      if (const void* hit = memmem(s_, s_len_, pattern_.bytes, m)) {
        size_t t = static_cast<size_t>(static_cast<const uint8_t*>(hit) - s_);
        int64_t start = 0;
        int64_t last = 0;
        OffsetsOf(t, 1, &start);
        OffsetsOf(t + m - 1, 1, &last);
        return Found(start, last + 1);
      }
      KeepCarry();
    }
    if (end == 0) break;
    pos += static_cast<int64_t>(end);
    if (progress && pos < file_size && pos - reported >= sizes.progress_bytes) {
      reported = pos;
      if (!progress(static_cast<double>(pos - from) / static_cast<double>(file_size - from))) {
        SearchResult result;
        result.outcome = SearchOutcome::kCancelled;
        return result;
      }
    }
  }
  return {};
}

SearchResult Searcher::Backward(int64_t from, const SearchProgress& progress) {
  // From past the end: from the end, where the file's last line may still match.
  struct stat status;
  if (fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) from = std::min<int64_t>(from, status.st_size);
  if (from <= 0) return {};
  if (!ReadHead(from)) return Failed();
  const size_t m = static_cast<size_t>(pattern_.length);
  uint8_t next_head[kMaxSearchLength];
  int64_t next_head_at[kMaxSearchLength];
  int64_t reported = from;
  for (int64_t b = from; b > 0;) {
    int64_t a = std::max<int64_t>(0, b - static_cast<int64_t>(chunk_));
    size_t end = static_cast<size_t>(b - a);
    ssize_t got = ReadAt(fd_, raw_, end + 1, a);
    if (got < 0) return Failed();
    if (static_cast<size_t>(got) < end) {
      // from_offset lay past the end of the file; no text follows what is read.
      end = static_cast<size_t>(got);
      head_len_ = 0;
    }
    int next = static_cast<size_t>(got) > end ? raw_[end] : -1;
    bool skip_attribute = false;
    if (!AttributeAt(a, skip_attribute)) return Failed();
    base_ = a;
    carry_len_ = 0;
    size_t next_head_len = 0;
    bool found = false;
    int64_t best_start = 0;
    int64_t best_last = 0;
    for (size_t r = 0; r < end;) {
      r = BuildPiece(r, end, next, skip_attribute);
      if (r == end) {
        std::memcpy(s_ + s_len_, head_, head_len_);
        s_len_ += head_len_;
      }
      const void* hit = nullptr;
      size_t last_hit = 0;
      for (size_t t = 0; t < piece_end_ && (hit = memmem(s_ + t, s_len_ - t, pattern_.bytes, m));) {
        size_t at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - s_);
        if (at >= piece_end_) break;
        found = true;
        last_hit = at + 1;
        t = at + 1;
      }
      if (last_hit > 0) {
        OffsetsOf(last_hit - 1, 1, &best_start);
        OffsetsOf(last_hit - 1 + m - 1, 1, &best_last);
      }
      if (next_head_len < keep_) {
        size_t n = std::min(keep_ - next_head_len, piece_end_ - carry_len_);
        std::memcpy(next_head + next_head_len, s_ + carry_len_, n);
        OffsetsOf(carry_len_, n, next_head_at + next_head_len);
        next_head_len += n;
      }
      KeepCarry();
    }
    if (found) return Found(best_start, best_last + 1);
    size_t n = std::min(keep_ - next_head_len, head_len_);
    std::memcpy(next_head + next_head_len, head_, n);
    std::memcpy(next_head_at + next_head_len, head_at_, n * sizeof head_at_[0]);
    head_len_ = next_head_len + n;
    std::memcpy(head_, next_head, head_len_);
    std::memcpy(head_at_, next_head_at, head_len_ * sizeof head_at_[0]);
    if (end == 0) break;
    b = a;
    if (progress && b > 0 && reported - b >= sizes.progress_bytes) {
      reported = b;
      if (!progress(static_cast<double>(from - b) / static_cast<double>(from))) {
        SearchResult result;
        result.outcome = SearchOutcome::kCancelled;
        return result;
      }
    }
  }
  return {};
}

}  // namespace

SearchPattern CompileSearchPattern(std::string_view text, SearchCase rule) {
  SearchPattern pattern;
  size_t n = std::min<size_t>(text.size(), kMaxSearchLength);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  bool capital = std::any_of(bytes, bytes + n, IsCapital);
  pattern.exact_case = rule == SearchCase::kExact || (rule == SearchCase::kSmart && capital);
  bool impossible = false;
  for (size_t i = 0; i < n; ++i) {
    pattern.bytes[i] = pattern.exact_case ? bytes[i] : Folded(bytes[i]);
    pattern.holds_cr |= bytes[i] == kCarriageReturn;
    impossible |= bytes[i] == kLineFeed || bytes[i] == kEscapeLead;
  }
  pattern.length = static_cast<int32_t>(n);
  pattern.can_match = n > 0 && !impossible;
  return pattern;
}

SearchResult SearchForward(int fd, int64_t file_size, int64_t from_offset, const SearchPattern& pattern,
                           const SearchProgress& progress) {
  if (!pattern.can_match) return {};
  return Searcher(fd, pattern).Forward(file_size, from_offset, progress);
}

SearchResult SearchBackward(int fd, int64_t from_offset, const SearchPattern& pattern,
                            const SearchProgress& progress) {
  if (!pattern.can_match) return {};
  return Searcher(fd, pattern).Backward(from_offset, progress);
}

void FindMatchesInLine(std::span<const uint8_t> line, const SearchPattern& pattern, std::vector<MatchSpan>& spans) {
  spans.clear();
  const size_t m = static_cast<size_t>(pattern.length);
  if (!pattern.can_match || line.size() < m) return;
  // A line's text is never longer than the line, and its runs are parted by
  // at least one byte left out.
  static std::vector<uint8_t> text;
  static std::vector<TextRun> runs;
  text.resize(line.size());
  runs.resize(line.size() / 2 + 2);
  size_t length = 0;
  size_t run_count = 0;
  bool skip_attribute = false;
  BuildText(line.data(), 0, line.size(), -1, {!pattern.exact_case, pattern.holds_cr}, skip_attribute, text.data(),
            length, runs.data(), run_count, runs.size());
  for (size_t t = 0; t + m <= length;) {
    const void* hit = memmem(text.data() + t, length - t, pattern.bytes, m);
    if (!hit) break;
    size_t at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - text.data());
    spans.push_back({static_cast<int32_t>(RawIndex(runs.data(), run_count, at)),
                     static_cast<int32_t>(RawIndex(runs.data(), run_count, at + m - 1) + 1)});
    t = at + m;
  }
}

void SetSearchSizes(const SearchSizes& wanted) {
  sizes.chunk_bytes = std::max(wanted.chunk_bytes, 1);
  sizes.progress_bytes = std::max(wanted.progress_bytes, 1);
  sizes.escape_runs = std::max(wanted.escape_runs, 1);
}

}  // namespace tomeloom
