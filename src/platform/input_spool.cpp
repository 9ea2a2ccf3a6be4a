#include "platform/input_spool.h"

// splice moves the bytes from a pipe into the file inside the kernel, with
// no buffer of ours; input that is no pipe (a socket, a device, a file) goes
// through a small buffer instead. Nothing here waits: the pipe is only read
// when poll says it has something, or with splice's non-blocking flag.
//
// The first two bytes are read on their own, to see whether they are a
// UTF-16 byte order mark; only a first byte FF or FE waits for the second.
// UTF-16 goes through the buffer and is written as UTF-8; a character cut by
// the end of a read waits for the rest in the next, and what pairs with
// nothing (a surrogate alone, an odd byte at the end) becomes U+FFFD.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/escaped_name.h"
#include "platform/unicode.h"

namespace tomeloom {
namespace {

// A writer faster than the disk must not keep the keys waiting.
constexpr int64_t kMostPerCall = 4 << 20;
constexpr size_t kSpliceLength = 1 << 20;
constexpr size_t kBufferLength = 64 << 10;
constexpr char32_t kReplacement = 0xFFFD;

enum class Coding : uint8_t { kUnknown, kBytes, kUtf16Little, kUtf16Big };

// A UTF-16 unit or character not yet whole at the end of a read.
struct Utf16Carry {
  int odd_byte = -1;       // the first byte of a unit
  char32_t high = 0;       // a high surrogate waiting for its low one
};

struct SpoolState {
  int input = -1;
  int file = -1;
  int64_t size = 0;
  bool splice_works = true;
  Coding coding = Coding::kUnknown;
  uint8_t head[2] = {};  // the first bytes, while the coding is unknown
  int head_length = 0;
  Utf16Carry carry;
  std::string problem;
  int64_t reach = kSpoolFirstReach;
};
SpoolState spool;

void AppendUnit(char32_t unit, Utf16Carry& carry, std::string& out) {
  if (carry.high != 0) {
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((carry.high - 0xD800) << 10) + (unit - 0xDC00));
      carry.high = 0;
      return;
    }
    AppendUtf8(out, kReplacement);
    carry.high = 0;
  }
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    carry.high = unit;
  } else {
    AppendUtf8(out, unit >= 0xDC00 && unit <= 0xDFFF ? kReplacement : unit);
  }
}

void Utf16ToUtf8(const uint8_t* bytes, size_t count, bool big, Utf16Carry& carry, std::string& out) {
  for (size_t i = 0; i < count; ++i) {
    if (carry.odd_byte < 0) {
      carry.odd_byte = bytes[i];
      continue;
    }
    const uint8_t first = static_cast<uint8_t>(carry.odd_byte);
    carry.odd_byte = -1;
    AppendUnit(big ? (first << 8 | bytes[i]) : (bytes[i] << 8 | first), carry, out);
  }
}

void EndUtf16(Utf16Carry& carry, std::string& out) {
  if (carry.high != 0) AppendUtf8(out, kReplacement);
  if (carry.odd_byte >= 0) AppendUtf8(out, kReplacement);
  carry = Utf16Carry{};
}

// FF FE (little-endian) or FE FF (big-endian).
bool IsUtf16Mark(uint8_t first, uint8_t second) {
  return (first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF);
}

int MakeFile(const std::string& folder, std::string* error) {
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string name = folder + "/tomeloom-view-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    const int why = errno;
    *error = EscapedName(folder) + ": ";
    // A file system that makes no files (procfs, sysfs) says there is no
    // such file: tell a folder that exists from one that does not.
    struct stat st;
    if ((why == ENOENT || why == ENOTDIR) && stat(folder.c_str(), &st) == 0) {
      *error += S_ISDIR(st.st_mode) ? "a folder in which no file can be made" : "not a folder";
    } else {
      *error += strerror(why);
    }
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

// A read of up to count bytes when some have come: > 0 bytes, 0 at the
// input's end, -1 when nothing is there now or the copy has ended.
ssize_t ReadSome(char* buffer, size_t count) {
  struct pollfd ready = {spool.input, POLLIN, 0};
  if (poll(&ready, 1, 0) <= 0) return -1;
  const ssize_t got = read(spool.input, buffer, count);
  if (got < 0) {
    if (errno != EAGAIN && errno != EINTR) EndInput(strerror(errno));
    return -1;
  }
  return got;
}

// Reads the first bytes until they tell the coding; true once they have.
// Bytes that are no mark go into the file.
bool SniffCoding() {
  const ssize_t got = ReadSome(reinterpret_cast<char*>(spool.head + spool.head_length),
                               static_cast<size_t>(2 - spool.head_length));
  if (got < 0) return false;
  spool.head_length += static_cast<int>(got);
  const uint8_t first = spool.head[0];
  const bool may_be_mark = first == 0xFF || first == 0xFE;
  if (got > 0 && spool.head_length < 2 && may_be_mark) return false;  // the second byte decides
  if (spool.head_length == 2 && IsUtf16Mark(first, spool.head[1])) {
    spool.coding = first == 0xFF ? Coding::kUtf16Little : Coding::kUtf16Big;
    return true;
  }
  spool.coding = Coding::kBytes;
  if (!Append(reinterpret_cast<const char*>(spool.head), static_cast<size_t>(spool.head_length))) {
    EndInput(strerror(errno));
    return false;
  }
  return true;
}

int64_t MoveUtf16() {
  static char buffer[kBufferLength];
  static std::string text;
  const ssize_t got = ReadSome(buffer, sizeof buffer);
  if (got < 0) return -1;
  text.clear();
  if (got == 0) {
    EndUtf16(spool.carry, text);
  } else {
    Utf16ToUtf8(reinterpret_cast<const uint8_t*>(buffer), static_cast<size_t>(got),
                spool.coding == Coding::kUtf16Big, spool.carry, text);
  }
  if (!Append(text.data(), text.size())) {
    EndInput(strerror(errno));
    return -1;
  }
  return got;
}

// One move of what has arrived: > 0 bytes moved, 0 at the input's end, -1
// when nothing is there now or the copy has ended otherwise.
int64_t MoveOnce() {
  if (spool.coding == Coding::kUnknown && !SniffCoding()) return -1;
  if (spool.coding != Coding::kBytes) return MoveUtf16();
  if (spool.splice_works) {
    loff_t at = spool.size;
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(kSpliceLength, spool.reach - spool.size));
    const ssize_t moved = splice(spool.input, nullptr, spool.file, &at, wanted, SPLICE_F_NONBLOCK | SPLICE_F_MOVE);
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
  static char buffer[kBufferLength];
  const ssize_t got = ReadSome(buffer, sizeof buffer);
  if (got < 0) return -1;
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
  EndSpool();
  spool = SpoolState{};
  spool.input = input_fd;
  spool.file = file;
  // The viewer opens the file anew by this name; it has no other.
  *name = "/proc/self/fd/" + std::to_string(file);
  return true;
}

void EndSpool() {
  if (spool.input >= 0) close(spool.input);
  if (spool.file >= 0) close(spool.file);
  spool = SpoolState{};
}

bool WantsSpool(int fd) {
  struct stat st;
  uint8_t head[2];
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const ssize_t got = pread(fd, head, sizeof head, 0);
  if (got <= 0) return false;
  if (st.st_size == 0) return true;
  return got == 2 && IsUtf16Mark(head[0], head[1]);
}

int SpoolInputFd() { return spool.size < spool.reach ? spool.input : -1; }

bool SpoolReading() { return spool.input >= 0; }

int SpoolFileFd() { return spool.file; }

void SetSpoolReach(int64_t reach) { spool.reach = reach; }

int64_t SpoolReach() { return spool.reach; }

bool SpoolArrived() {
  const int64_t before = spool.size;
  const bool was_reading = spool.input >= 0;
  int64_t moved = 0;
  while (spool.input >= 0 && moved < kMostPerCall && spool.size < spool.reach) {
    const int64_t got = MoveOnce();
    if (got < 0) break;
    if (got == 0) {
      EndInput(nullptr);
      break;
    }
    moved += got;
  }
  return spool.size > before || (was_reading && spool.input < 0);
}

int64_t SpoolSize() { return spool.size; }

const std::string& SpoolProblem() { return spool.problem; }

}  // namespace tomeloom
