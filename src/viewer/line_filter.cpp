#include "viewer/line_filter.h"

// &pattern asks the search for the next (or last) match and shows its line:
// one pass at the search's speed, however far apart the lines are. &!pattern
// cannot jump so: it reads the file a block of whole lines at a time and
// tests each line, and a line longer than a block by a search that stops at
// the line's end.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace tomeloom {

namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr int64_t kProgressBytes = 4 << 20;

int32_t read_bytes = 1 << 20;

ShownLine Outcome(SearchOutcome outcome) {
  ShownLine line;
  line.outcome = outcome;
  if (outcome == SearchOutcome::kReadFailed) line.error = errno;
  return line;
}

ShownLine Shown(int64_t start, int64_t text_end) {
  ShownLine line;
  line.outcome = SearchOutcome::kFound;
  line.start = start;
  line.text_end = text_end;
  return line;
}

SearchResult Search(int fd, int64_t size, int64_t from, const LineFilter& filter, const SearchProgress& progress) {
  return filter.regex ? RegexSearchForward(fd, size, from, filter.expression, progress)
                      : SearchForward(fd, size, from, filter.text, progress);
}

// End of the text of a line whose bytes [start, end) end with its LF, or not.
size_t TextEnd(const uint8_t* bytes, size_t start, size_t end) {
  if (end > start && bytes[end - 1] == kLineFeed) --end;
  if (end > start && bytes[end - 1] == kCarriageReturn) --end;
  return end;
}

}  // namespace

bool LineEndFrom(int fd, int64_t at, int64_t* text_end, int64_t* next) {
  uint8_t block[16384];
  uint8_t before = 0;  // the byte before the block, for the CR of a CR LF
  for (;;) {
    const ssize_t got = ReadAtOffset(fd, block, sizeof block, at);
    if (got < 0) return false;
    if (got == 0) {
      *text_end = *next = at;
      return true;
    }
    const auto n = static_cast<size_t>(got);
    if (const void* lf = std::memchr(block, kLineFeed, n)) {
      const auto k = static_cast<size_t>(static_cast<const uint8_t*>(lf) - block);
      const bool cr = k > 0 ? block[k - 1] == kCarriageReturn : before == kCarriageReturn;
      *next = at + static_cast<int64_t>(k) + 1;
      *text_end = at + static_cast<int64_t>(k) - (cr ? 1 : 0);
      return true;
    }
    before = block[n - 1];
    at += got;
  }
}

namespace {

// Whether the line [start, next) holds a match, by a search that reads no
// further than the line: for a line longer than a block.
bool LongLineMatches(int fd, int64_t start, int64_t next, const LineFilter& filter, const SearchProgress& progress,
                     SearchOutcome* outcome) {
  const SearchResult r = Search(fd, next, start, filter, progress);
  *outcome = r.outcome == SearchOutcome::kFound ? SearchOutcome::kNotFound : r.outcome;
  return r.outcome == SearchOutcome::kFound && r.line_start == start;
}

std::vector<uint8_t>& Block() {
  static std::vector<uint8_t> block;
  block.resize(static_cast<size_t>(read_bytes));
  return block;
}

ShownLine NextUnmatched(int fd, int64_t size, int64_t from, const LineFilter& filter, const SearchProgress& progress) {
  std::vector<uint8_t>& buffer = Block();
  uint8_t* buf = buffer.data();
  int64_t reported = from;
  for (int64_t at = from; at < size;) {
    const ssize_t got = ReadAtOffset(fd, buf, static_cast<size_t>(std::min<int64_t>(read_bytes, size - at)), at);
    if (got < 0) return Outcome(SearchOutcome::kReadFailed);
    if (got == 0) break;  // it shrank
    const auto n = static_cast<size_t>(got);
    const bool ends_file = at + got >= size;
    size_t p = 0;
    while (p < n) {
      const void* lf = std::memchr(buf + p, kLineFeed, n - p);
      if (!lf && !ends_file) break;  // read again from this line's start
      const size_t end = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - buf) + 1 : n;
      if (!FilterMatchesLine(filter, std::span<const uint8_t>(buf + p, end - p))) {
        return Shown(at + static_cast<int64_t>(p), at + static_cast<int64_t>(TextEnd(buf, p, end)));
      }
      p = end;
    }
    if (p == 0) {
      // One line fills the block.
      int64_t text_end = 0;
      int64_t next = 0;
      if (!LineEndFrom(fd, at + got, &text_end, &next)) return Outcome(SearchOutcome::kReadFailed);
      SearchOutcome outcome = SearchOutcome::kNotFound;
      const bool matches = LongLineMatches(fd, at, next, filter, progress, &outcome);
      if (outcome != SearchOutcome::kNotFound) return Outcome(outcome);
      if (!matches) return Shown(at, text_end);
      p = static_cast<size_t>(next - at);
    }
    at += static_cast<int64_t>(p);
    if (progress && at < size && at - reported >= kProgressBytes) {
      reported = at;
      if (!progress(static_cast<double>(at - from) / static_cast<double>(size - from))) {
        return Outcome(SearchOutcome::kCancelled);
      }
    }
  }
  return {};
}

ShownLine PreviousUnmatched(int fd, int64_t before, const LineFilter& filter, const SearchProgress& progress) {
  std::vector<uint8_t>& buffer = Block();
  uint8_t* buf = buffer.data();
  int64_t reported = before;
  for (int64_t b = before; b > 0;) {
    const int64_t a = std::max<int64_t>(0, b - read_bytes);
    const auto want = static_cast<size_t>(b - a);
    const ssize_t got = ReadAtOffset(fd, buf, want, a);
    if (got < 0) return Outcome(SearchOutcome::kReadFailed);
    if (static_cast<size_t>(got) < want) {
      b = a + got;  // it shrank: from its new end
      if (got == 0) continue;
    }
    const auto n = static_cast<size_t>(b - a);
    // The lines that start in the block: after its first LF, unless it
    // begins the file; the last LF is the line end before b.
    size_t first = 0;
    if (a > 0) {
      const void* lf = n > 1 ? std::memchr(buf, kLineFeed, n - 1) : nullptr;
      first = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - buf) + 1 : n;
    }
    if (first >= n) {
      // One line fills the block.
      const int64_t start = LineStartBefore(fd, b - 1);
      if (start < 0) return Outcome(SearchOutcome::kReadFailed);
      SearchOutcome outcome = SearchOutcome::kNotFound;
      const bool matches = LongLineMatches(fd, start, b, filter, progress, &outcome);
      if (outcome != SearchOutcome::kNotFound) return Outcome(outcome);
      if (!matches) {
        uint8_t tail[2] = {0, 0};
        const int64_t from = std::max(start, b - 2);
        if (ReadAtOffset(fd, tail, static_cast<size_t>(b - from), from) < 0) return Outcome(SearchOutcome::kReadFailed);
        return Shown(start, from + static_cast<int64_t>(TextEnd(tail, 0, static_cast<size_t>(b - from))));
      }
      b = start;
    } else {
      bool found = false;
      size_t best = 0;
      size_t best_end = 0;
      for (size_t p = first; p < n;) {
        const void* lf = std::memchr(buf + p, kLineFeed, n - p);
        const size_t end = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - buf) + 1 : n;
        if (!FilterMatchesLine(filter, std::span<const uint8_t>(buf + p, end - p))) {
          found = true;
          best = p;
          best_end = TextEnd(buf, p, end);
        }
        p = end;
      }
      if (found) return Shown(a + static_cast<int64_t>(best), a + static_cast<int64_t>(best_end));
      b = a + static_cast<int64_t>(first);
    }
    if (progress && b > 0 && reported - b >= kProgressBytes) {
      reported = b;
      if (!progress(static_cast<double>(before - b) / static_cast<double>(before))) {
        return Outcome(SearchOutcome::kCancelled);
      }
    }
  }
  return {};
}

}  // namespace

bool FilterMatchesLine(const LineFilter& filter, std::span<const uint8_t> line) {
  if (filter.regex) {
    RegexMatch m;
    return FindRegex(filter.expression, line, 0, &m);
  }
  static std::vector<MatchSpan> spans;
  FindMatchesInLine(line, filter.text, spans);
  return !spans.empty();
}

ShownLine NextShownLine(int fd, int64_t file_size, int64_t from, const LineFilter& filter,
                        const SearchProgress& progress) {
  if (from >= file_size) return {};
  if (filter.inverted) return NextUnmatched(fd, file_size, from, filter, progress);
  const SearchResult r = Search(fd, file_size, from, filter, progress);
  if (r.outcome != SearchOutcome::kFound) return Outcome(r.outcome);
  int64_t text_end = 0;
  int64_t next = 0;
  if (!LineEndFrom(fd, r.match_start, &text_end, &next)) return Outcome(SearchOutcome::kReadFailed);
  return Shown(r.line_start, text_end);
}

ShownLine PreviousShownLine(int fd, int64_t before, const LineFilter& filter, const SearchProgress& progress) {
  struct stat status;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) before = std::min<int64_t>(before, status.st_size);
  if (before <= 0) return {};
  if (filter.inverted) return PreviousUnmatched(fd, before, filter, progress);
  const SearchResult r = filter.regex ? RegexSearchBackward(fd, before, filter.expression, progress)
                                      : SearchBackward(fd, before, filter.text, progress);
  if (r.outcome != SearchOutcome::kFound) return Outcome(r.outcome);
  int64_t text_end = 0;
  int64_t next = 0;
  if (!LineEndFrom(fd, r.match_start, &text_end, &next)) return Outcome(SearchOutcome::kReadFailed);
  return Shown(r.line_start, text_end);
}

void SetFilterReadBytes(int32_t bytes) { read_bytes = std::max(bytes, 16); }

}  // namespace tomeloom
