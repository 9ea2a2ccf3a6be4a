// File services: text files by line, block files by byte, rename, and the error
// status that every operation sets on failure.
//
// Host errors become the system's numbers: 2 file not found, 3 path not found
// (also an invalid name), 4 too many open files, 5 access denied (also a name
// that exists already on rename), 17 not the same device, 100 disk read error,
// 101 disk full on writing, 102 file not bound, 103 file not open, 104 not open
// for reading, 105 not open for writing, 162 device failure (an I/O error).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace tomeloom {

// 0, or the number of the last failure. While it is not 0, text reads give
// empty strings and text writes are dropped.
extern int IoStatus;

// Run-time start-up: IoStatus 0; a write past a file-size limit fails with an
// error instead of a signal.
void StartFiles();

int TakeIoStatus();

// Ends the program with the line "Runtime error NNN at SSSS:LLLL." and NNN,
// the status, as exit code; SSSS is source and LLLL line, both in hex.
[[noreturn]] void EndWithRuntimeError(int status, uint16_t source, int line);

// The fatal check names the source file that runs it by a number the file
// gives itself, once, in the unnamed namespace inside tomeloom:
//
//   constexpr uint16_t SourceNumber(ThisSourceFile) { return 2; }
//
// so that renaming a file cannot change what the line says, and a file that
// runs the check without a number does not compile. The numbers are the ones
// the README lists; tools/check_source_tree.py holds them unique and to it.
namespace {

// A type of each file's own, by which the check finds that file's number.
struct ThisSourceFile {};

// Ends the program when IoStatus is not 0 (EndWithRuntimeError). The defaults
// are the calling file's number and the line of the call.
template <class File = ThisSourceFile>
void FatalIoCheck(uint16_t source = SourceNumber(File{}), int line = __builtin_LINE()) {
  if (IoStatus != 0) EndWithRuntimeError(IoStatus, source, line);
}

}  // namespace

// The system's number for a host errno.
int IoErrorFromErrno(int error_number, bool writing);

constexpr int kFileNameMax = 79;
// The most a text line keeps: bytes, or characters of a UTF-8 text.
constexpr size_t kLineCharactersMax = 255;

// What tells a file from another one put under its name, or from itself
// rewritten or grown since: all zero for no file.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

struct TextFile {
  enum Mode : uint8_t { kClosed, kReading, kWriting };
  ShortString name{kFileNameMax};  // code page 437
  std::string host_name;           // when not empty, the name as the host spells it, in place of name
  bool any_line_end = false;       // reading: an LF alone and a CR alone end a line too
  bool utf8 = false;               // reading: the text is UTF-8, its lines counted in characters
  bool bound = false;
  Mode mode = kClosed;
  int fd = -1;
  bool text_ended = false;  // 0x1A or the end of the file was reached
  size_t buffer_pos = 0;
  size_t buffer_len = 0;
  std::string new_host_name;  // while writing: the new file that CloseFile names
  bool incomplete = false;     // while writing: some bytes failed or were dropped
  FileStamp written;           // the file as the last CloseFile after writing left it
  uint8_t buffer[16384];
};

// A file read as bytes. Its name is used whole and as the host spells it.
struct BlockFile {
  std::string host_name;
  bool bound = false;
  int fd = -1;
};

// Stores the name (code page 437, cut to 79 bytes); the file is closed, and
// read with CR line ends as code page 437.
void BindFile(TextFile& file, const ShortString& name);
// The same for a name as given on the command line, of any length; the
// caller sets any_line_end and utf8 after.
void BindHostName(TextFile& file, std::string_view host_name);
// Opens read-only at the start; an open file is closed first.
void OpenForReading(TextFile& file);
// The same for a file that must be a regular one, as a catalogue is: the open
// never waits (a FIFO would wait for a writer), and a name that is no regular
// file (a folder, a FIFO, a device, a link to one) fails with 5.
void OpenRegularForReading(TextFile& file);
// The stamp of the file open in file now; all zero when it is not open or
// cannot be looked at.
FileStamp StampOfOpenFile(const TextFile& file);
// The stamp of what a name opens (a link followed); all zero for none.
FileStamp StampOfHostName(const std::string& host_name);
// Starts the file anew for writing. The bytes go to a new file of its own beside
// the name, created exclusively; CloseFile gives it the name, replacing what had
// it (a file, or a link, never what the link points at). Until then the old
// file is as it was, and a file that is not written whole never gets the name.
void CreateForWriting(TextFile& file);
// Bytes up to CR or 0x1A, at most 255 kept, the rest of a longer line skipped;
// then through the CR and one LF after it. An LF alone stays in the text. At
// 0x1A or the end of the file: an empty string, again on every later call.
// With any_line_end an LF alone ends a line as well.
void ReadLine(TextFile& file, ShortString& line);
// The same into a string: the first kLineCharactersMax bytes, or with utf8
// characters, kept as their own bytes (each byte of what is not well-formed
// UTF-8 counts as one, as on the screen); the rest of a longer line skipped.
void ReadLine(TextFile& file, std::string& line);
// Moves a file open for reading to a byte offset; the next line is read from
// there.
void SeekText(TextFile& file, uint64_t offset);
// The bytes, then CR LF.
void WriteLine(TextFile& file, const ShortString& line);
void WriteLine(TextFile& file, std::string_view line);
// Writes pending output and closes; a file being written gets its name and
// its stamp in written, or, after any failure, is removed.
void CloseFile(TextFile& file);
// Closes without keeping anything written since CreateForWriting; the name
// keeps its old file. Sets no status, so it may run while unwinding.
void AbandonFile(TextFile& file);
// The file bound to a closed variable gets the new name (code page 437, cut to
// 79 bytes). Never replaces an existing file; a name with "*" or "?" fails.
void RenameFile(TextFile& file, const ShortString& new_name);
// The same, but only while the bound name is still the file stamped expected;
// otherwise fails with 5 (2 when the name is gone) and changes nothing.
void RenameFile(TextFile& file, const ShortString& new_name, const FileStamp& expected);
// The same with the new name as the host spells it (UTF-8), used whole.
void RenameToHostName(TextFile& file, const std::string& new_host_name, const FileStamp& expected);

// A new file beside host_name, created exclusively and never through a link,
// for bytes that are to take the name once whole: ".NAME.tomeloom-k3J9aQ" in
// the name's folder, so that one a hard kill leaves behind says what it is.
// The descriptor, open for writing, with the new name in *made; -1 with errno
// set when none can be made.
int CreateFileBeside(const std::string& host_name, std::string* made);

// True when both names lead to one file, links followed: the same name, a
// hard link or a symbolic link to it. False when either leads to none.
bool SameFile(const std::string& a_host_name, const std::string& b_host_name);

// Makes bytes the whole of the file host_name, the way a text file is
// written: into a new file beside the name, which takes the name (and an old
// file's permissions) only once it is whole and on the disk. 0, or the errno
// of what failed; then the name keeps what it had and nothing is left beside
// it. Sets no IoStatus.
int ReplaceWholeFile(const std::string& host_name, std::string_view bytes);

void BindFile(BlockFile& file, const ShortString& name);      // code page 437 name
void BindHostName(BlockFile& file, std::string_view host_name);  // a name as given on the command line
// Opens for reading.
void OpenBlockFile(BlockFile& file);
int64_t FileSizeOf(BlockFile& file);
void SeekTo(BlockFile& file, int64_t offset);
// Up to count bytes at the current position into buffer; the position advances.
// Bytes not read keep their contents. Returns the count read, fewer at the end
// of the file; a read that fails sets IoStatus.
int64_t ReadRaw(BlockFile& file, void* buffer, int64_t count);
void CloseFile(BlockFile& file);

// Up to n bytes of the open file fd at offset, the file position untouched
// (for searches that read beside the viewer). Short only at the end of the
// file; -1 on an error, with errno. Sets no IoStatus.
ssize_t ReadAtOffset(int fd, uint8_t* to, size_t n, int64_t offset);

// The start of the line that holds the byte at offset of the open file fd
// (after the last LF before it), read back from it; -1 on a read error or a
// file that ends before offset.
int64_t LineStartBefore(int fd, int64_t offset);

}  // namespace tomeloom
