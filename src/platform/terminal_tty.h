// The terminal device and the signals: raw mode and back, the size, writing
// everything, and the signals a terminal program meets. A signal handler only
// notes the signal (and wakes the key wait); the host acts on it in its own
// time, except for a crash, where the terminal is given back from the handler
// itself as a last resort.
#pragma once

#include <cstddef>
#include <string>

namespace tomeloom {

// Takes the terminal's modes as they are, to give them back, and installs
// the handlers. False when standard input or output is not a terminal.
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

// What a crash writes before the modes are given back (the attributes, the
// scroll region, the cursor, the keypad and the main screen).
void SetCrashRestore(const std::string& bytes);
// The host has given the terminal back: a crash now leaves it alone.
void ClearCrashRestore();

// The signal that must end the run (TERM, HUP, INT), or 0.
int EndSignal();
// True once for each change of the terminal's size.
bool TakeResized();
// True once when a stop (SIGTSTP) was asked for.
bool TakeStopRequest();
// Stops the process as the stop signal would, with the terminal given back
// by the caller first; returns when the process is continued.
void StopNow();

// A file descriptor that becomes readable when a signal has been noted, so a
// wait for keys can also wait for it. Drain it with DrainWakeups.
int WakeupFd();
void DrainWakeups();

}  // namespace tomeloom
