#include "terminal/terminal_tty.h"

// Handlers note and wake: they set a flag and write a byte into a pipe that
// the key wait watches with the terminal, so a signal that comes just before
// the wait still ends it. No handler has SA_RESTART, so a blocked call
// returns at once.
//
// The plain wait for a key is a read of the terminal alone, not a poll: the
// key then comes to the program a few microseconds sooner. A signal cannot
// be seen by a read that has not begun, so the read goes through a
// descriptor of its own that a handler, in the moment before, points at
// /dev/null: the read then ends at once.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/signals.h"

namespace tomeloom {
namespace {

struct TtyState {
  struct termios saved;
  bool have_saved = false;
  int wake_pipe[2] = {-1, -1};
  int key_fd = -1;    // the terminal, for the plain wait
  int stand_in = -1;  // /dev/null, put in its place by a handler
};
TtyState tty;

volatile sig_atomic_t key_read_armed = 0;
volatile sig_atomic_t key_read_ended = 0;
volatile sig_atomic_t woken = 0;  // a wake since the wait last looked

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t stop_requested = 0;  // 1: the signal, 2: Ctrl+Z
int stop_taken = 0;                        // the request being acted on
volatile sig_atomic_t continued = 0;
bool stops = false;  // the stop signal is at its default: there is job control to stop for

void Wake() {
  const int saved_errno = errno;
  if (tty.wake_pipe[1] >= 0) {
    ssize_t ignored = write(tty.wake_pipe[1], "", 1);
    (void)ignored;
  }
  woken = 1;
  if (key_read_armed && !key_read_ended) {
    key_read_ended = 1;
    dup2(tty.stand_in, tty.key_fd);
  }
  errno = saved_errno;
}

void OnResize(int) {
  resized = 1;
  Wake();
}

void OnStop(int) {
  stop_requested = 1;
  Wake();
}

void OnContinue(int) {
  continued = 1;
  Wake();
}

void Install(int signal_number, void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  action.sa_handler = handler;
  sigaction(signal_number, &action, nullptr);
}

bool HandlerIsDefault(int signal_number) {
  struct sigaction current;
  return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_DFL;
}

}  // namespace

bool StartTty() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  tty.have_saved = tcgetattr(STDIN_FILENO, &tty.saved) == 0;
  if (tty.wake_pipe[0] < 0 && pipe2(tty.wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    tty.wake_pipe[0] = tty.wake_pipe[1] = -1;
  }
  resized = 0;
  stop_requested = 0;
  continued = 0;
  if (tty.key_fd < 0 && tty.wake_pipe[0] >= 0) {
    tty.stand_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    tty.key_fd = tty.stand_in < 0 ? -1 : fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  }
  WakeOnEndingSignal(Wake);
  CatchEndingSignals();
  Install(SIGWINCH, OnResize);
  // A stop that the shell has switched off (no job control) stays off.
  if (HandlerIsDefault(SIGTSTP)) {
    stops = true;
    Install(SIGTSTP, OnStop);
  }
  // A stop that cannot be caught (SIGSTOP) leaves the terminal to whoever
  // comes next, who may set other modes or write over the screen.
  Install(SIGCONT, OnContinue);
  return true;
}

void TtyRaw() {
  if (!tty.have_saved) return;
  struct termios raw = tty.saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void TtyCooked() {
  if (tty.have_saved) tcsetattr(STDIN_FILENO, TCSANOW, &tty.saved);
}

bool TtySize(int* columns, int* rows) {
  struct winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

void TtyWrite(const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = write(STDOUT_FILENO, bytes, count);
    if (written > 0) {
      bytes += written;
      count -= static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      // A terminal left non-blocking by another program: wait for room.
      struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
      if (poll(&out, 1, 1000) <= 0) return;
    } else {
      return;
    }
  }
}

void SetCrashRestore(const std::string& bytes) {
  if (tty.have_saved) ArmLastResortRestore(bytes.data(), bytes.size(), tty.saved);
}

void ClearCrashRestore() { DisarmLastResortRestore(); }

bool TakeResized() {
  if (resized == 0) return false;
  resized = 0;
  return true;
}

bool TakeStopRequest() {
  if (stop_requested == 0) return false;
  stop_taken = stop_requested;
  stop_requested = 0;
  return true;
}

void RequestStop() {
  if (stops) stop_requested = 2;
}

bool TakeContinued() {
  if (continued == 0) return false;
  continued = 0;
  return true;
}

void StopNow() {
  // Ctrl+Z stops the whole foreground job, as the terminal's own would: a
  // pipe's writer too, so that the shell sees the job stopped.
  const bool whole_job = stop_taken == 2;
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  if (whole_job) {
    kill(0, SIGTSTP);
  } else {
    raise(SIGTSTP);
  }
  Install(SIGTSTP, OnStop);
  // Continued from this stop: the caller takes the terminal again anyway.
  continued = 0;
}

int WakeupFd() { return tty.wake_pipe[0]; }

ssize_t ReadKeysUntilSignal(void* bytes, size_t size, bool* signalled) {
  *signalled = false;
  if (tty.key_fd < 0) {
    errno = ENOTTY;
    return -1;
  }
  key_read_armed = 1;
  bool ended = woken != 0;  // a signal since the last look
  woken = 0;
  const ssize_t count = ended ? 0 : read(tty.key_fd, bytes, size);
  const int saved_errno = errno;
  key_read_armed = 0;
  if (key_read_ended) {
    dup2(STDIN_FILENO, tty.key_fd);
    key_read_ended = 0;
    ended = true;
  }
  errno = saved_errno;
  if (!ended) return count;
  *signalled = true;
  // Keys read before the signal are kept; none read is not the terminal's end.
  if (count > 0) return count;
  errno = EINTR;
  return -1;
}

void DrainWakeups() {
  woken = 0;
  char sink[64];
  while (tty.wake_pipe[0] >= 0 && read(tty.wake_pipe[0], sink, sizeof sink) > 0) {
  }
}

}  // namespace tomeloom
