#include "viewer/line_index.h"

// A thread rather than slices of counting between keys: the count goes on
// while the user reads, without a key, and a key never pays for a slice.
// marks[k] holds the line ends before k * kLineMarkStride; the thread adds
// one each time it passes a stride, under the lock that queries take. A
// query counts the rest with pread on its own buffer; the last answer is
// kept, since the rows of a page ask about offsets close to each other.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/background_news.h"

namespace tomeloom {
namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr auto kLookAgain = std::chrono::milliseconds(100);  // at a file that has not grown
constexpr size_t kQueryChunk = 16 * 1024;
// The thread reads this much at a time: a few system calls more than one
// read a mark, for a quarter of the memory kept resident.
constexpr int64_t kCountChunk = 64 * 1024;

struct IndexState {
  std::mutex lock;
  std::condition_variable wake;
  std::thread worker;
  int fd = -1;
  bool started = false;  // the thread runs, or ran, for this fd
  bool stop = false;
  // Guarded by lock.
  std::vector<int64_t> marks;
  int64_t counted_to = 0;   // bytes counted from the start
  int64_t line_ends = 0;    // line ends in them
  bool ends_with_line_end = true;  // the last byte counted is an LF (or none was)
  int64_t told_at = 0;      // counted_to when the program was last told the count caught up
  uint64_t generation = 0;  // raised when the count starts afresh
  // The program's thread only.
  uint64_t cached_generation = 0;
  int64_t cached_offset = -1;
  int64_t cached_ends = 0;
};

IndexState index;

// Line ends in [from, to) of fd; -1 when it cannot be read that far.
int64_t CountLineEnds(int fd, int64_t from, int64_t to, uint8_t* buffer, size_t size) {
  int64_t count = 0;
  while (from < to) {
    const ssize_t got = pread(fd, buffer, static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), to - from)),
                              from);
    if (got <= 0) return -1;
    for (ssize_t i = 0; i < got; ++i) count += buffer[i] == kLineFeed;
    from += got;
  }
  return count;
}

int64_t SizeOf(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// From the file's start, under the lock where the thread runs.
void CountAfresh() {
  index.marks.assign(1, 0);
  index.counted_to = 0;
  index.line_ends = 0;
  index.ends_with_line_end = true;
  index.told_at = 0;
  ++index.generation;
}

void Count() {
  static uint8_t buffer[kCountChunk];
  std::unique_lock<std::mutex> held(index.lock);
  while (!index.stop) {
    const int64_t from = index.counted_to;
    held.unlock();
    const int64_t size = SizeOf(index.fd);
    int64_t got = 0;
    const int64_t to = std::min({size, from + kCountChunk, (from / kLineMarkStride + 1) * kLineMarkStride});
    if (size >= from && to > from) {
      got = pread(index.fd, buffer, static_cast<size_t>(to - from), from);
    }
    int64_t ends = 0;
    for (int64_t i = 0; i < got; ++i) ends += buffer[i] == kLineFeed;
    held.lock();
    if (size >= 0 && size < index.counted_to) {
      CountAfresh();
      continue;
    }
    if (got <= 0) {
      // Numbers that were too far ahead to count on the spot are known now.
      if (index.counted_to - index.told_at > kNearCount) PostBackgroundNews();
      index.told_at = index.counted_to;
      index.wake.wait_for(held, kLookAgain, [] { return index.stop; });
      continue;
    }
    index.counted_to = from + got;
    index.line_ends += ends;
    index.ends_with_line_end = buffer[got - 1] == kLineFeed;
    if (index.counted_to % kLineMarkStride == 0) index.marks.push_back(index.line_ends);
  }
}

}  // namespace

void StartLineIndex(int fd) {
  StopLineIndex();
  index.fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (index.fd < 0) return;
  index.stop = false;
  CountAfresh();
  index.cached_offset = -1;
  index.started = false;
}

namespace {

// The count starts at the first question: a page that asks for no number
// (the frame without -N) costs neither the thread nor its buffers.
void CountFromNowOn() {
  if (index.started || index.fd < 0) return;
  index.started = true;
  // Its news wakes the key wait, which polls for it only from now on.
  StartBackgroundNews();
  // The thread takes the signal mask it is started with: none reaches it.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  index.worker = std::thread(Count);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void StopLineIndex() {
  if (index.worker.joinable()) {
    {
      std::lock_guard<std::mutex> held(index.lock);
      index.stop = true;
    }
    index.wake.notify_all();
    index.worker.join();
  }
  if (index.fd >= 0) close(index.fd);
  index.fd = -1;
  index.cached_offset = -1;
}

int64_t LineNumberAt(int64_t offset) {
  if (index.fd < 0 || offset < 0) return -1;
  CountFromNowOn();
  int64_t from;
  int64_t ends;
  uint64_t generation;
  {
    std::lock_guard<std::mutex> held(index.lock);
    generation = index.generation;
    if (offset <= index.counted_to) {
      const size_t k = static_cast<size_t>(offset / kLineMarkStride);
      from = static_cast<int64_t>(k) * kLineMarkStride;
      ends = index.marks[k];
    } else {
      from = index.counted_to;
      ends = index.line_ends;
    }
  }
  if (offset - from > kNearCount) return -1;
  static uint8_t buffer[kQueryChunk];
  const bool cached = index.cached_offset >= 0 && index.cached_generation == generation;
  int64_t counted;
  if (cached && index.cached_offset >= from && index.cached_offset <= offset) {
    counted = CountLineEnds(index.fd, index.cached_offset, offset, buffer, sizeof buffer);
    ends = index.cached_ends;
  } else if (cached && index.cached_offset > offset && index.cached_offset - offset < offset - from) {
    counted = CountLineEnds(index.fd, offset, index.cached_offset, buffer, sizeof buffer);
    if (counted >= 0) {
      ends = index.cached_ends - counted;
      counted = 0;
    }
  } else {
    counted = CountLineEnds(index.fd, from, offset, buffer, sizeof buffer);
  }
  if (counted < 0) return -1;
  index.cached_generation = generation;
  index.cached_offset = offset;
  index.cached_ends = ends + counted;
  return 1 + ends + counted;
}

int64_t LinesIfCounted(int64_t size) {
  CountFromNowOn();
  int64_t counted_to;
  int64_t line_ends;
  bool ends_with_line_end;
  {
    std::lock_guard<std::mutex> held(index.lock);
    if (index.fd < 0 || index.counted_to > size) return -1;
    counted_to = index.counted_to;
    line_ends = index.line_ends;
    ends_with_line_end = index.ends_with_line_end;
  }
  // A rest that is near is counted here, as a number is: the thread may be
  // waiting to look at the file again.
  if (size - counted_to > kNearCount) return -1;
  if (size > counted_to) {
    static uint8_t buffer[kQueryChunk];
    const int64_t rest = CountLineEnds(index.fd, counted_to, size, buffer, sizeof buffer);
    uint8_t last = 0;
    if (rest < 0 || pread(index.fd, &last, 1, size - 1) != 1) return -1;
    line_ends += rest;
    ends_with_line_end = last == kLineFeed;
  }
  return line_ends + (ends_with_line_end ? 0 : 1);
}

}  // namespace tomeloom
