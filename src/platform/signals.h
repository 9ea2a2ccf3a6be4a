// Signals as the program meets them: every signal that would end the process
// only notes itself, and the program ends in order at the next key read, file
// block or wait (exit code 128 + the signal). Faults that cannot be returned
// from (SIGSEGV and the like) give the terminal back as a last resort and die
// as they would have.
#pragma once

#include <termios.h>

#include <cstddef>

namespace tomeloom {

// Catches every signal whose default action ends the process and that is not
// ignored now (an ignored one, such as SIGXFSZ after StartFiles or SIGHUP
// under nohup, stays ignored). The handlers only note the first signal; they
// are installed without SA_RESTART, so a blocked open, read or write returns
// with EINTR. Safe to call more than once.
void CatchEndingSignals();

// The first ending signal caught, or 0.
int PendingSignal();

// An ending signal also calls wake (from its handler: it must be
// async-signal-safe), which ends the key wait even when the signal comes
// just before it; nullptr for none.
void WakeOnEndingSignal(void (*wake)());

// Throws ProgramEnded with 128 + the signal when one is pending.
void EndIfSignalled();

// The last resort for faults: bytes that put the terminal back (at most 256
// are kept) are written to standard output and modes are set on standard
// input before the fault kills the process. Disarmed once the terminal has
// been given back in order.
void ArmLastResortRestore(const char* bytes, size_t length, const struct termios& modes);
void DisarmLastResortRestore();

// A file that a fault must not leave behind (a half-written one, not yet
// renamed into place), or nullptr for none. One at a time; a name longer than
// the handler keeps is not removed.
void RemoveOnFault(const char* host_name);

}  // namespace tomeloom
