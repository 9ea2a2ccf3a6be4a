#include "platform/signals.h"

// A handler only stores the signal's number: nothing else is safe in it, and
// the program's one way out (ProgramEnded, caught in main, which gives the
// terminal back) is taken where the flag is looked at. The key reads look at
// it on every wake, the file services before every block they read or write
// and after every interrupted call, so no state of the program can sit on a
// signal: a blocked open or read returns with EINTR (no SA_RESTART), and a
// long copy reads a block every few microseconds. One gap is left: a signal
// that comes between the look and the start of a blocking open or read of a
// pipe is seen only when that call returns (the key read is ended by the
// handler's wake for this reason; a file call has no such wake).
//
// SIGQUIT and the faults keep their core dump: they write the terminal's
// restore bytes, set its modes back and die as they would have.

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "platform/program_ended.h"

namespace tomeloom {
namespace {

// Besides the real-time signals, every signal whose default action ends the
// process, apart from the faults below.
const int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS,  SIGTRAP,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

volatile sig_atomic_t pending_signal = 0;
void (*volatile wake_hook)() = nullptr;

volatile sig_atomic_t restore_armed = 0;
char restore_bytes[256];
size_t restore_length = 0;
struct termios restore_modes;

volatile sig_atomic_t remove_armed = 0;
char remove_name[4096];

void NoteSignal(int signal_number) {
  if (pending_signal == 0) pending_signal = signal_number;
  void (*const wake)() = wake_hook;
  if (wake != nullptr) wake();
}

void OnFault(int signal_number) {
  if (restore_armed) {
    ssize_t ignored = write(STDOUT_FILENO, restore_bytes, restore_length);
    (void)ignored;
    tcsetattr(STDIN_FILENO, TCSANOW, &restore_modes);
  }
  if (remove_armed) unlink(remove_name);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void Catch(int signal_number, void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked call must return so the flag is seen
  action.sa_handler = handler;
  sigaction(signal_number, &action, nullptr);
}

// One call a signal rather than a look and then a set (some 60 signals, each
// call a few tenths of a microsecond at every start): an ignored one is set
// back at once, and none arrives in between, since all are held meanwhile
// (setting SIG_IGN again drops one held for it, as ignoring it would have).
void CatchUnlessIgnored(int signal_number) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked call must return so the flag is seen
  action.sa_handler = NoteSignal;
  struct sigaction before;
  if (sigaction(signal_number, &action, &before) == 0 && before.sa_handler == SIG_IGN) {
    sigaction(signal_number, &before, nullptr);
  }
}

}  // namespace

void CatchEndingSignals() {
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  for (int s : kEndingSignals) CatchUnlessIgnored(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) CatchUnlessIgnored(s);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

int PendingSignal() { return pending_signal; }

void WakeOnEndingSignal(void (*wake)()) { wake_hook = wake; }

void EndIfSignalled() {
  if (pending_signal != 0) throw ProgramEnded{128 + pending_signal, ""};
}

void ArmLastResortRestore(const char* bytes, size_t length, const struct termios& modes) {
  restore_armed = 0;
  restore_length = length < sizeof restore_bytes ? length : sizeof restore_bytes;
  memcpy(restore_bytes, bytes, restore_length);
  restore_modes = modes;
  restore_armed = 1;
  for (int s : kFaultSignals) Catch(s, OnFault);
}

void DisarmLastResortRestore() { restore_armed = 0; }

void RemoveOnFault(const char* host_name) {
  remove_armed = 0;
  if (host_name == nullptr || strlen(host_name) >= sizeof remove_name) return;
  memcpy(remove_name, host_name, strlen(host_name) + 1);
  remove_armed = 1;
}

}  // namespace tomeloom
