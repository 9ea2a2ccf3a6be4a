// The terminal device and its signals: raw mode and back, the size, writing
// everything, the resize and the stop from outside, and the wakeup of the key
// wait on any of these or an ending signal (platform/signals). A handler only
// notes the signal and wakes the wait; the host acts on it in its own time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace tomeloom {

// Takes the terminal's modes as they are, to give them back, and installs
// the handlers (the ending signals' too). False when standard input or
// output is not a terminal.
bool StartTty();

// Raw mode: every byte as typed (Ctrl+C, Ctrl+Z and Ctrl+S too), no echo, no
// output processing. Cooked: the modes found at start.
void TtyRaw();
void TtyCooked();

// The terminal's size; false when it cannot be had.
bool TtySize(int* columns, int* rows);

// Writes all of it, waiting where the terminal is slow; gives up only when
// the terminal has gone.
void TtyWrite(const char* bytes, size_t count);

// What a fault writes before the modes found at start are set again (the
// attributes, the scroll region, the cursor, the keypad and the main screen).
void SetCrashRestore(const std::string& bytes);
// The host has given the terminal back: a fault now leaves it alone.
void ClearCrashRestore();

// True once for each change of the terminal's size.
bool TakeResized();
// True once when a stop (SIGTSTP, or RequestStop) was asked for.
bool TakeStopRequest();
// Ctrl+Z, which raw mode delivers as a byte: a stop of the whole job, where
// the stop signal was not switched off at start.
void RequestStop();
// Stops the process as the stop signal would (for Ctrl+Z its whole process
// group, as the terminal's own Ctrl+Z), with the terminal given back by the
// caller first; returns when the process is continued.
void StopNow();
// True once when the process was continued (SIGCONT) other than from
// StopNow: after a stop that could not be caught, such as SIGSTOP.
bool TakeContinued();

// A file descriptor that becomes readable when a signal has been noted, so a
// wait for keys can also wait for it. Drain it with DrainWakeups.
int WakeupFd();
void DrainWakeups();

// Waits for keys on the terminal alone: the bytes read; -1 with EINTR when a
// signal noted since the last look ended the wait (signalled is then true,
// also when keys came with it); 0 when the terminal has gone; -1 with EAGAIN
// for a terminal left non-blocking by another program. Takes the wakeups
// (the pipe's bytes are for a poll, which drains them).
ssize_t ReadKeysUntilSignal(void* bytes, size_t size, bool* signalled);

}  // namespace tomeloom
