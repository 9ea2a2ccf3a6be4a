// File services: text files by line, block files by byte, rename, and the error
// status that every operation but ReadRaw sets on failure.
//
// Host errors become the system's numbers: 2 file not found, 3 path not found
// (also an invalid name), 4 too many open files, 5 access denied (also a name
// that exists already on rename), 17 not the same device, 100 disk read error,
// 101 disk full on writing, 102 file not bound, 103 file not open, 104 not open
// for reading, 105 not open for writing, 162 device failure (an I/O error).
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace tomeloom {

// 0, or the number of the last failure. While it is not 0, text reads give
// empty strings and text writes are dropped.
extern int IoStatus;

// Run-time start-up: IoStatus 0; a write past a file-size limit fails with an
// error instead of a signal.
void StartFiles();

int TakeIoStatus();

// Ends the program when IoStatus is not 0, with the line
// "Runtime error NNN at SSSS:LLLL." and NNN as exit code. SSSS names the source
// file of the call (FailurePlaceSource), LLLL is its line, both in hex.
// The defaults capture the caller's place.
void FatalIoCheck(const char* file = __builtin_FILE(), int line = __builtin_LINE());

// The four hex digits that name a source file in the fatal line.
uint16_t FailurePlaceSource(const char* file_name);

// The system's number for a host errno.
int IoErrorFromErrno(int error_number, bool writing);

constexpr int kFileNameMax = 79;

struct TextFile {
  enum Mode : uint8_t { kClosed, kReading, kWriting };
  ShortString name{kFileNameMax};  // code page 437
  std::string host_name;           // when not empty, the name as the host spells it, in place of name
  bool any_line_end = false;       // reading: an LF alone and a CR alone end a line too
  bool utf8 = false;               // reading: the text is UTF-8, read as code page 437 (Cp437TextByte)
  bool bound = false;
  Mode mode = kClosed;
  int fd = -1;
  bool text_ended = false;  // 0x1A or the end of the file was reached
  size_t buffer_pos = 0;
  size_t buffer_len = 0;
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
// Creates or empties the file for writing.
void CreateForWriting(TextFile& file);
// Bytes up to CR or 0x1A, at most 255 kept, the rest of a longer line skipped;
// then through the CR and one LF after it. An LF alone stays in the text. At
// 0x1A or the end of the file: an empty string, again on every later call.
// With any_line_end an LF alone ends a line as well; with utf8 each character
// is read as its Cp437TextByte, and the 255 count those bytes.
void ReadLine(TextFile& file, ShortString& line);
// Moves a file open for reading to a byte offset; the next line is read from
// there.
void SeekText(TextFile& file, uint64_t offset);
// The bytes, then CR LF.
void WriteLine(TextFile& file, const ShortString& line);
// Writes pending output and closes.
void CloseFile(TextFile& file);
// The file bound to a closed variable gets the new name (code page 437, cut to
// 79 bytes). Never replaces an existing file; a name with "*" or "?" fails.
void RenameFile(TextFile& file, const ShortString& new_name);

void BindFile(BlockFile& file, const ShortString& name);      // code page 437 name
void BindHostName(BlockFile& file, std::string_view host_name);  // a name as given on the command line
// Opens for reading.
void OpenBlockFile(BlockFile& file);
int64_t FileSizeOf(BlockFile& file);
void SeekTo(BlockFile& file, int64_t offset);
// Up to count bytes at the current position into buffer; the position advances.
// Bytes not read keep their contents. Returns the count read; IoStatus untouched.
int64_t ReadRaw(BlockFile& file, void* buffer, int64_t count);
void CloseFile(BlockFile& file);

}  // namespace tomeloom
