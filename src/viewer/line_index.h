// Line numbers of a file of any size, by byte offset: the file's line ends
// are counted by a thread in the background, from the first question on
// (LineNumberAt, LinesIfCounted), which keeps a sparse index of
// how many came before every kLineMarkStride bytes. A number is then the
// index's mark before the offset plus the line ends counted from there, so
// the viewer never waits for the count: what it has not reached yet is
// counted on the spot when near (kNearCount), else unknown.
//
// The file may grow (a pipe's spool) or shrink: the thread looks at its size
// again whenever it has caught up, and starts afresh when it has shrunk. The
// thread blocks every signal, so handlers run on the program's own thread as
// before, and it is always joined: by StopLineIndex, or by LineIndexInUse
// when the program ends by unwinding.
#pragma once

#include <cstdint>

namespace tomeloom {

constexpr int64_t kLineMarkStride = 256 * 1024;
constexpr int64_t kNearCount = 1 << 20;

// Counts the file open on fd (a duplicate is kept; fd may be closed after)
// from its start, once a number is first asked for. Any index already
// running is stopped first.
void StartLineIndex(int fd);
void StopLineIndex();

// The number (1 on) of the line that holds the byte at offset, a line start
// or any byte of it: 1 + the line ends before it. -1 when the count has not
// come within kNearCount bytes of it yet, or no index runs.
int64_t LineNumberAt(int64_t offset);

// The file's lines when it has been counted to within kNearCount bytes of
// size (the rest is counted on the spot; a last line without its line end
// counts); -1 before.
int64_t LinesIfCounted(int64_t size);

// Stops the index when it goes: the way out of ViewFile, whichever it takes.
struct LineIndexInUse {
  LineIndexInUse() = default;
  LineIndexInUse(const LineIndexInUse&) = delete;
  LineIndexInUse& operator=(const LineIndexInUse&) = delete;
  ~LineIndexInUse() { StopLineIndex(); }
};

}  // namespace tomeloom
