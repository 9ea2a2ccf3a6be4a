#include "platform/background_news.h"

// A pipe, not a flag alone: poll can wait on it beside the terminal.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace tomeloom {
namespace {

int ends[2] = {-1, -1};
std::atomic<bool> posted{false};

}  // namespace

void StartBackgroundNews() {
  if (ends[0] >= 0) return;
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) ends[0] = ends[1] = -1;
}

void PostBackgroundNews() {
  if (ends[1] < 0 || posted.exchange(true)) return;
  const char byte = 1;
  // A full pipe already wakes the wait.
  [[maybe_unused]] const ssize_t written = write(ends[1], &byte, 1);
}

int BackgroundNewsFd() { return ends[0]; }

bool TakeBackgroundNews() {
  if (ends[0] < 0) return false;
  char sink[16];
  while (read(ends[0], sink, sizeof sink) > 0) {
  }
  return posted.exchange(false);
}

}  // namespace tomeloom
