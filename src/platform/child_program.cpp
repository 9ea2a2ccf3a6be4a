#include "platform/child_program.h"

// The child reports a failed exec through a pipe closed on exec: nothing
// read means the program runs. SIGINT and SIGQUIT are ignored meanwhile, as
// system() does, since the terminal sends them to the whole foreground job;
// SIGTSTP too, so that only the child's own stop stops us.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace tomeloom {

namespace {

constexpr int kWaited[] = {SIGINT, SIGQUIT, SIGTSTP};
constexpr int kExecFailed = 127;

struct IgnoredWhileWaiting {
  struct sigaction before[3];
  IgnoredWhileWaiting() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(kWaited[i], &ignore, &before[i]);
  }
  ~IgnoredWhileWaiting() {
    for (int i = 0; i < 3; ++i) sigaction(kWaited[i], &before[i], nullptr);
  }
};

[[noreturn]] void ExecChild(const std::vector<std::string>& words, int report) {
  for (int signal_number : kWaited) signal(signal_number, SIG_DFL);
  // The parent's handlers only note a signal for its own key wait: before the
  // signals are let through, the child takes each caught one as exec would
  // leave it, so an ending signal in this gap ends the child.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    struct sigaction now;
    if (sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL) {
      signal(signal_number, SIG_DFL);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  const int failure = errno;
  while (write(report, &failure, sizeof failure) < 0 && errno == EINTR) {
  }
  _exit(kExecFailed);
}

}  // namespace

int RunForegroundProgram(const std::vector<std::string>& words, std::string* error) {
  if (words.empty() || words[0].empty()) {
    *error = std::strerror(ENOENT);
    return -1;
  }
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = std::strerror(errno);
    return -1;
  }
  IgnoredWhileWaiting ignored;
  const pid_t child = fork();
  if (child < 0) {
    *error = std::strerror(errno);
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (child == 0) ExecChild(words, report[1]);
  close(report[1]);
  int failure = 0;
  ssize_t got;
  while ((got = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  int status = 0;
  for (;;) {
    const pid_t waited = waitpid(child, &status, WUNTRACED);
    if (waited < 0 && errno == EINTR) continue;
    if (waited < 0) {
      *error = std::strerror(errno);
      return -1;
    }
    if (!WIFSTOPPED(status)) break;
    // The shell continues the whole job, the child with it.
    raise(SIGSTOP);
  }
  if (got == static_cast<ssize_t>(sizeof failure)) {
    *error = std::strerror(failure);
    return -1;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace tomeloom
