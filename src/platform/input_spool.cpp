#include "platform/input_spool.h"

// splice moves the bytes from a pipe into the file inside the kernel, with
// no buffer of ours; input that is no pipe (a socket, a device) goes through
// a small buffer instead. Nothing here waits: the pipe is only read when poll
// says it has something, or with splice's non-blocking flag.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/escaped_name.h"

namespace tomeloom {
namespace {

// A writer faster than the disk must not keep the keys waiting.
constexpr int64_t kMostPerCall = 4 << 20;
constexpr size_t kSpliceLength = 1 << 20;
constexpr size_t kBufferLength = 64 << 10;

struct SpoolState {
  int input = -1;
  int file = -1;
  int64_t size = 0;
  bool splice_works = true;
  std::string problem;
};
SpoolState spool;

int MakeFile(const std::string& folder, std::string* error) {
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string name = folder + "/tomeloom-view-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    const int why = errno;
    *error = EscapedName(folder) + ": " + strerror(why);
    return -1;
  }
  unlink(name.c_str());
  return fd;
}

void EndInput(const char* problem) {
  close(spool.input);
  spool.input = -1;
  if (problem != nullptr) spool.problem = problem;
}

// Writes all of bytes at the file's end; false with errno set when the file
// takes no more.
bool Append(const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = pwrite(spool.file, bytes, count, spool.size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return false;
    }
    spool.size += written;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

// One move of what has arrived: > 0 bytes moved, 0 at the input's end, -1
// when nothing is there now or the copy has ended otherwise.
int64_t MoveOnce() {
  if (spool.splice_works) {
    loff_t at = spool.size;
    const ssize_t moved =
        splice(spool.input, nullptr, spool.file, &at, kSpliceLength, SPLICE_F_NONBLOCK | SPLICE_F_MOVE);
    if (moved >= 0) {
      spool.size += moved;
      return moved;
    }
    if (errno == EAGAIN || errno == EINTR) return -1;
    if (errno != EINVAL && errno != ESPIPE) {
      EndInput(strerror(errno));
      return -1;
    }
    spool.splice_works = false;  // no pipe: the plain way
  }
  struct pollfd ready = {spool.input, POLLIN, 0};
  if (poll(&ready, 1, 0) <= 0) return -1;
  static char buffer[kBufferLength];
  const ssize_t got = read(spool.input, buffer, sizeof buffer);
  if (got < 0) {
    if (errno == EAGAIN || errno == EINTR) return -1;
    EndInput(strerror(errno));
    return -1;
  }
  if (got > 0 && !Append(buffer, static_cast<size_t>(got))) {
    EndInput(strerror(errno));
    return -1;
  }
  return got;
}

}  // namespace

bool StartSpool(int input_fd, std::string* name, std::string* error) {
  const char* folder = getenv("TMPDIR");
  int file = MakeFile(folder != nullptr && *folder != '\0' ? folder : "/tmp", error);
  if (file < 0) return false;
  spool = SpoolState{};
  spool.input = input_fd;
  spool.file = file;
  // The viewer opens the file anew by this name; it has no other.
  *name = "/proc/self/fd/" + std::to_string(file);
  return true;
}

int SpoolInputFd() { return spool.input; }

bool SpoolArrived() {
  const int64_t before = spool.size;
  int64_t moved = 0;
  while (spool.input >= 0 && moved < kMostPerCall) {
    const int64_t got = MoveOnce();
    if (got < 0) break;
    if (got == 0) {
      EndInput(nullptr);
      break;
    }
    moved += got;
  }
  return spool.size > before;
}

int64_t SpoolSize() { return spool.size; }

const std::string& SpoolProblem() { return spool.problem; }

}  // namespace tomeloom
