// A pipe kept as a file: what arrives on it is copied into an unlinked
// temporary file, which the viewer shows as it would any growing file. The
// copy is made a little at a time by whoever waits for keys (the terminal
// host), so the first page shows as soon as its bytes have come, and memory
// stays the same whatever the size of the input. It is made only as far as
// it is wanted (SetSpoolReach): an endless writer then waits on its full
// pipe, and neither the disk nor the processor is spent on it. Input that begins with a
// UTF-16 byte order mark (FF FE, or FE FF) is kept as UTF-8, the mark left
// out; any other input is kept byte for byte.
#pragma once

#include <cstdint>
#include <string>

namespace tomeloom {

// Takes input_fd (a pipe, or other input that is read to its end: a file
// whose size says nothing, as in /proc, or one to be transcoded) for the
// copy, into a new file in $TMPDIR or, without one, /tmp that no other
// program can open and that goes away with the process. *name is what to
// open the file by; false with *error saying why when no such file can be
// made (input_fd is then left alone).
bool StartSpool(int input_fd, std::string* name, std::string* error);

// Closes the spool's input and file, as showing another file does; a later
// StartSpool does so itself.
void EndSpool();

// Whether the regular file open on fd is to be shown through the spool and
// not read in place: its text begins with a UTF-16 byte order mark, or its
// size reads 0 while it gives bytes (files of /proc and /sys). A file that is
// really empty is not, so that it can be followed as it grows.
bool WantsSpool(int fd);

// The descriptor to wait on for more input; -1 when there is no spool, the
// input has ended, or the file holds as much as is wanted.
int SpoolInputFd();

// Whether more input may come: the spool's input is still open.
bool SpoolReading();

// The descriptor of the spool's file, -1 when no spool was started.
int SpoolFileFd();

// How far the file is to be filled: the copy stops once it holds reach
// bytes, until a larger reach is set. kSpoolFirstReach at the start.
void SetSpoolReach(int64_t reach);
int64_t SpoolReach();
constexpr int64_t kSpoolFirstReach = int64_t{16} << 20;

// Copies what has arrived, without waiting and at most a few megabytes at a
// time, so that keys are not kept waiting behind a fast writer, and no
// further than the reach. True when the file grew or the input ended. At the
// input's end, or when the file cannot take more (a full disk), the input is
// closed.
bool SpoolArrived();

// How many bytes the file holds.
int64_t SpoolSize();

// Why the copy stopped before the input's end, or empty.
const std::string& SpoolProblem();

}  // namespace tomeloom
