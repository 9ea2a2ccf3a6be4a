#include "platform/files.h"

// Text files keep a 16 KiB buffer each; a write that fails is reported when the
// buffer goes out (on a full buffer or at close), so the close is checked like
// every write. Block files have no buffer: their seek sets the position the raw
// read uses. Names are code page 437 bytes and become UTF-8 here.
//
// A file created for writing is a new one beside its name until it is closed
// whole, and only then renamed over the name. Opening the name itself would
// follow a link planted there, or rewrite the bytes of a hard-linked name
// elsewhere; and a failure halfway would leave half a file under the name.
//
// Every open, block read and block write first looks for a signal that ends
// the program: a copy through a file of many gigabytes, or an open of a pipe
// that no one writes to, ends within a block of the signal. A call that a
// signal interrupted is made again; it is never an I/O error.

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/program_ended.h"
#include "platform/signals.h"
#include "platform/unicode.h"

namespace tomeloom {

int IoStatus = 0;

namespace {

constexpr uint8_t kEndOfText = 0x1A;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kDiskFull = 101;
constexpr int kNotBound = 102;
constexpr int kNotOpen = 103;
constexpr int kNotOpenForInput = 104;
constexpr int kNotOpenForOutput = 105;

void Fail(int number) {
  if (IoStatus == 0) IoStatus = number;
}

void FailErrno(bool writing) { Fail(IoErrorFromErrno(errno, writing)); }

std::string HostName(const ShortString& name) { return Cp437NameToUtf8(name.view()); }

// The result of call, made again for as long as a signal that does not end
// the program interrupts it.
template <typename Call>
auto Uninterrupted(Call call) {
  for (;;) {
    EndIfSignalled();
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

FileStamp StampOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Six letters and digits; a guessed name only costs another try, since the
// file is created exclusively.
std::string RandomSuffix() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static uint64_t counter = 0;
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    bits = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32);
  }
  bits += ++counter * 0x9E3779B97F4A7C15u;
  std::string suffix;
  for (int i = 0; i < 6; ++i, bits /= 62) suffix += kLetters[bits % 62];
  return suffix;
}

bool FlushText(TextFile& file) {
  size_t done = 0;
  while (done < file.buffer_len) {
    ssize_t n = Uninterrupted([&] { return write(file.fd, file.buffer + done, file.buffer_len - done); });
    if (n < 0) {
      FailErrno(true);
      file.buffer_len = 0;
      file.incomplete = true;
      return false;
    }
    if (n == 0) {
      Fail(kDiskFull);
      file.buffer_len = 0;
      file.incomplete = true;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  file.buffer_len = 0;
  return true;
}

// The next byte of a file being read, or -1 at the end of the file (or on an
// error, which is noted).
int NextByte(TextFile& file) {
  if (file.buffer_pos == file.buffer_len) {
    ssize_t n = Uninterrupted([&] { return read(file.fd, file.buffer, sizeof file.buffer); });
    if (n < 0) {
      FailErrno(false);
      return -1;
    }
    file.buffer_pos = 0;
    file.buffer_len = static_cast<size_t>(n);
    if (n == 0) return -1;
  }
  return file.buffer[file.buffer_pos++];
}

int PeekByte(TextFile& file) {
  int b = NextByte(file);
  if (b >= 0) --file.buffer_pos;
  return b;
}

bool CloseHandle(int& fd, bool writing = false) {
  bool closed = fd < 0 || close(fd) == 0 || errno == EINTR;
  if (!closed) FailErrno(writing);
  fd = -1;
  return closed;
}

// The new file goes, and the name keeps what it had.
void DropNewFile(TextFile& file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
  if (!file.new_host_name.empty()) unlink(file.new_host_name.c_str());
  file.new_host_name.clear();
  RemoveOnFault(nullptr);
  file.buffer_len = 0;
  file.mode = TextFile::kClosed;
}

// Flushes, closes and renames the new file over the name, or removes it.
void FinishWriting(TextFile& file) {
  bool whole = !file.incomplete && FlushText(file);
  struct stat st = {};
  if (whole && fstat(file.fd, &st) != 0) {
    FailErrno(true);
    whole = false;
  }
  if (!CloseHandle(file.fd, true)) whole = false;
  if (whole && rename(file.new_host_name.c_str(), HostName(file.name).c_str()) != 0) {
    FailErrno(true);
    whole = false;
  }
  if (whole) {
    file.written = StampOf(st);
    file.new_host_name.clear();
  }
  DropNewFile(file);
}

// A regular file opened without waiting, then read as any other; -1 with
// errno set otherwise (EISDIR, for 5, for what is no regular file).
int OpenRegular(const std::string& host) {
  int fd = Uninterrupted([&] { return open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return -1;
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = EISDIR;
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    error = errno;
  }
  if (error != 0) {
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool OpenText(TextFile& file, bool writing, bool regular_only = false) {
  if (!file.bound) {
    Fail(kNotBound);
    return false;
  }
  if (file.mode != TextFile::kClosed) CloseFile(file);
  std::string host = file.host_name.empty() ? HostName(file.name) : file.host_name;
  struct stat st;
  int fd;
  if (writing) {
    // A folder of the name would only refuse the rename at the close.
    if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      Fail(kAccessDenied);
      return false;
    }
    fd = CreateFileBeside(host, &file.new_host_name);
    if (fd >= 0) RemoveOnFault(file.new_host_name.c_str());
  } else if (regular_only) {
    fd = OpenRegular(host);
  } else {
    fd = Uninterrupted([&] { return open(host.c_str(), O_RDONLY | O_CLOEXEC); });
  }
  if (fd < 0) {
    FailErrno(writing);
    file.new_host_name.clear();
    return false;
  }
  if (!writing && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    Fail(kAccessDenied);
    return false;
  }
  file.fd = fd;
  file.incomplete = false;
  file.buffer_pos = 0;
  file.buffer_len = 0;
  file.text_ended = false;
  return true;
}

}  // namespace

int IoErrorFromErrno(int error_number, bool writing) {
  switch (error_number) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return kAccessDenied;
    case EBADF:
      return 6;
    case EXDEV:
      return 17;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kDiskFull;
    case EIO:
      return 162;
    default:
      return writing ? kDiskFull : 100;
  }
}

void StartFiles() {
  IoStatus = 0;
  // A file-size limit must show as a failed write (101), not kill the process.
  std::signal(SIGXFSZ, SIG_IGN);
}

int TakeIoStatus() {
  int status = IoStatus;
  IoStatus = 0;
  return status;
}

void EndWithRuntimeError(int status, uint16_t source, int line) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", status, source,
                static_cast<unsigned>(line) & 0xFFFF);
  throw ProgramEnded{status, text};
}

void BindFile(TextFile& file, const ShortString& name) {
  if (file.mode == TextFile::kWriting) DropNewFile(file);
  if (file.mode != TextFile::kClosed) CloseHandle(file.fd);
  file.name = name;
  file.host_name.clear();
  file.any_line_end = false;
  file.utf8 = false;
  file.bound = true;
  file.mode = TextFile::kClosed;
  file.fd = -1;
  file.text_ended = false;
  file.buffer_pos = 0;
  file.buffer_len = 0;
  file.new_host_name.clear();
  file.incomplete = false;
  file.written = FileStamp{};
}

void BindHostName(TextFile& file, std::string_view host_name) {
  BindFile(file, ShortString(host_name));
  file.host_name.assign(host_name);
}

void OpenForReading(TextFile& file) {
  if (OpenText(file, false)) file.mode = TextFile::kReading;
}

void OpenRegularForReading(TextFile& file) {
  if (OpenText(file, false, true)) file.mode = TextFile::kReading;
}

FileStamp StampOfOpenFile(const TextFile& file) {
  struct stat st;
  if (file.mode == TextFile::kClosed || file.fd < 0 || fstat(file.fd, &st) != 0) return FileStamp{};
  return StampOf(st);
}

FileStamp StampOfHostName(const std::string& host_name) {
  struct stat st;
  return stat(host_name.c_str(), &st) == 0 ? StampOf(st) : FileStamp{};
}

void CreateForWriting(TextFile& file) {
  if (OpenText(file, true)) file.mode = TextFile::kWriting;
}

namespace {

// Whether a line may be read from file now; fails the operation as the PC's
// run time does when not.
bool ReadyForLine(TextFile& file) {
  if (IoStatus != 0) return false;
  if (file.mode == TextFile::kClosed) {
    Fail(file.bound ? kNotOpen : kNotBound);
    return false;
  }
  if (file.mode != TextFile::kReading) {
    Fail(kNotOpenForInput);
    return false;
  }
  return !file.text_ended;
}

// Hands keep each byte of the next line, up to its end (CR, CR LF, and LF
// where any line end counts) or the end of the text.
template <typename Keep>
void ReadLineBytes(TextFile& file, Keep keep) {
  for (;;) {
    int b = NextByte(file);
    if (b < 0 || b == kEndOfText) {
      // 0x1A stays where it is, so every later read ends at it too.
      if (b == kEndOfText) --file.buffer_pos;
      file.text_ended = true;
      return;
    }
    if (b == '\r') {
      if (PeekByte(file) == '\n') NextByte(file);
      return;
    }
    if (b == '\n' && file.any_line_end) return;
    keep(static_cast<uint8_t>(b));
  }
}

}  // namespace

void ReadLine(TextFile& file, ShortString& line) {
  line.SetLength(0);
  if (!ReadyForLine(file)) return;
  ReadLineBytes(file, [&line](uint8_t b) { line.Append(b); });
}

void ReadLine(TextFile& file, std::string& line) {
  line.clear();
  if (!ReadyForLine(file)) return;
  // Room for the first kLineCharactersMax characters of any kind; they are
  // counted once the line is read, as the screen counts them: a well-formed
  // character is one, and so is each byte of one that is not.
  const size_t room = file.utf8 ? 4 * kLineCharactersMax : kLineCharactersMax;
  ReadLineBytes(file, [&line, room](uint8_t b) {
    if (line.size() < room) line.push_back(static_cast<char>(b));
  });
  if (!file.utf8) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
  size_t at = 0;
  for (size_t characters = 0; at < line.size() && characters < kLineCharactersMax; ++characters) {
    at += DecodeUtf8(bytes + at, line.size() - at).length;
  }
  line.resize(at);
}

void SeekText(TextFile& file, uint64_t offset) {
  if (IoStatus != 0) return;
  if (file.mode != TextFile::kReading) {
    Fail(file.mode == TextFile::kClosed ? (file.bound ? kNotOpen : kNotBound) : kNotOpenForInput);
    return;
  }
  if (lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    FailErrno(false);
    return;
  }
  file.buffer_pos = 0;
  file.buffer_len = 0;
  file.text_ended = false;
}

void WriteLine(TextFile& file, const ShortString& line) { WriteLine(file, line.view()); }

void WriteLine(TextFile& file, std::string_view line) {
  if (IoStatus != 0) {
    if (file.mode == TextFile::kWriting) file.incomplete = true;
    return;
  }
  if (file.mode == TextFile::kClosed) {
    Fail(file.bound ? kNotOpen : kNotBound);
    return;
  }
  if (file.mode != TextFile::kWriting) {
    Fail(kNotOpenForOutput);
    return;
  }
  auto put = [&file](uint8_t b) {
    if (file.buffer_len == sizeof file.buffer && !FlushText(file)) return false;
    file.buffer[file.buffer_len++] = b;
    return true;
  };
  for (char c : line) {
    if (!put(static_cast<uint8_t>(c))) return;
  }
  if (put('\r')) put('\n');
}

void CloseFile(TextFile& file) {
  if (file.mode == TextFile::kClosed) {
    Fail(file.bound ? kNotOpen : kNotBound);
    return;
  }
  if (file.mode == TextFile::kWriting) {
    FinishWriting(file);
    return;
  }
  CloseHandle(file.fd);
  file.mode = TextFile::kClosed;
}

void AbandonFile(TextFile& file) {
  if (file.mode == TextFile::kWriting) {
    DropNewFile(file);
  } else if (file.mode == TextFile::kReading) {
    close(file.fd);
    file.fd = -1;
    file.mode = TextFile::kClosed;
  }
}

namespace {

// The new name as the host spells it (to), and as the file keeps it (target).
void RenameBound(TextFile& file, const std::string& to, const ShortString& target, const FileStamp* expected) {
  if (!file.bound) {
    Fail(kNotBound);
    return;
  }
  if (file.mode != TextFile::kClosed) {
    Fail(kAccessDenied);
    return;
  }
  if (to.find_first_of("*?") != std::string::npos) {
    Fail(kPathNotFound);
    return;
  }
  std::string from = HostName(file.name);
  if (expected != nullptr) {
    // A known debt: another program may still put its file under the name
    // between this look and the rename; no host call renames only one inode.
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) {
      FailErrno(true);
      return;
    }
    if (expected->inode == 0 || !(StampOf(st) == *expected)) {
      Fail(kAccessDenied);
      return;
    }
  }
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    file.name = target;
    return;
  }
  int error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // A file system without the no-replace rename: a hard link fails the same
    // way on an existing name, and nothing is replaced meanwhile.
    if (link(from.c_str(), to.c_str()) == 0) {
      if (unlink(from.c_str()) != 0) {
        FailErrno(true);
        unlink(to.c_str());
        return;
      }
      file.name = target;
      return;
    }
    error = errno;
  }
  if (error == ENOENT && access(from.c_str(), F_OK) == 0) {
    Fail(kPathNotFound);  // the target's folder is missing
    return;
  }
  Fail(IoErrorFromErrno(error, true));
}

ShortString FileNameOf(const ShortString& new_name) {
  ShortString target(kFileNameMax);
  target = new_name;
  return target;
}

}  // namespace

void RenameFile(TextFile& file, const ShortString& new_name) {
  RenameBound(file, HostName(FileNameOf(new_name)), FileNameOf(new_name), nullptr);
}

void RenameFile(TextFile& file, const ShortString& new_name, const FileStamp& expected) {
  RenameBound(file, HostName(FileNameOf(new_name)), FileNameOf(new_name), &expected);
}

void RenameToHostName(TextFile& file, const std::string& new_host_name, const FileStamp& expected) {
  ShortString target(kFileNameMax);
  target = new_host_name;
  RenameBound(file, new_host_name, target, &expected);
}

int CreateFileBeside(const std::string& host_name, std::string* made) {
  size_t slash = host_name.rfind('/');
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::string prefix = host_name.substr(0, base) + "." + host_name.substr(base) + ".tomeloom-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    *made = prefix + RandomSuffix();
    int fd = Uninterrupted(
        [&] { return open(made->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); });
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool SameFile(const std::string& a_host_name, const std::string& b_host_name) {
  struct stat a, b;
  return stat(a_host_name.c_str(), &a) == 0 && stat(b_host_name.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

int ReplaceWholeFile(const std::string& host_name, std::string_view bytes) {
  struct stat old;
  const bool replacing = lstat(host_name.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  std::string made;
  int fd = CreateFileBeside(host_name, &made);
  if (fd < 0) return errno;
  int error = 0;
  for (size_t done = 0; done < bytes.size() && error == 0;) {
    ssize_t n = Uninterrupted([&] { return write(fd, bytes.data() + done, bytes.size() - done); });
    if (n <= 0) error = n < 0 ? errno : ENOSPC;
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (error == 0 && replacing && fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  // On the disk before the name moves, so that a crash cannot leave the name
  // on an empty file.
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && rename(made.c_str(), host_name.c_str()) != 0) error = errno;
  if (error != 0) unlink(made.c_str());
  return error;
}

void BindFile(BlockFile& file, const ShortString& name) { BindHostName(file, HostName(name)); }

void BindHostName(BlockFile& file, std::string_view host_name) {
  if (file.fd >= 0) CloseHandle(file.fd);
  file.host_name.assign(host_name);
  file.bound = true;
}

void OpenBlockFile(BlockFile& file) {
  if (!file.bound) {
    Fail(kNotBound);
    return;
  }
  if (file.fd >= 0) CloseHandle(file.fd);
  int fd = Uninterrupted([&] { return open(file.host_name.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) {
    FailErrno(false);
    return;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    Fail(kAccessDenied);
    return;
  }
  file.fd = fd;
}

int64_t FileSizeOf(BlockFile& file) {
  struct stat st;
  if (file.fd < 0) {
    Fail(kNotOpen);
    return 0;
  }
  if (fstat(file.fd, &st) != 0) {
    FailErrno(false);
    return 0;
  }
  return static_cast<int64_t>(st.st_size);
}

void SeekTo(BlockFile& file, int64_t offset) {
  if (file.fd < 0) {
    Fail(kNotOpen);
    return;
  }
  if (lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0) FailErrno(false);
}

int64_t ReadRaw(BlockFile& file, void* buffer, int64_t count) {
  int64_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count) {
    ssize_t n = Uninterrupted([&] { return read(file.fd, out + done, static_cast<size_t>(count - done)); });
    if (n < 0) FailErrno(false);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

ssize_t ReadAtOffset(int fd, uint8_t* to, size_t n, int64_t offset) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = Uninterrupted(
        [&] { return pread(fd, to + done, n - done, static_cast<off_t>(offset + static_cast<int64_t>(done))); });
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

int64_t LineStartBefore(int fd, int64_t offset) {
  uint8_t block[16384];
  while (offset > 0) {
    const int64_t from = std::max<int64_t>(0, offset - static_cast<int64_t>(sizeof block));
    const auto n = static_cast<size_t>(offset - from);
    if (ReadAtOffset(fd, block, n, from) != static_cast<ssize_t>(n)) return -1;
    if (const void* lf = memrchr(block, '\n', n)) return from + (static_cast<const uint8_t*>(lf) - block) + 1;
    offset = from;
  }
  return 0;
}

void CloseFile(BlockFile& file) {
  if (file.fd < 0) {
    Fail(file.bound ? kNotOpen : kNotBound);
    return;
  }
  CloseHandle(file.fd);
}

}  // namespace tomeloom
