// The version that --version gives, and how --help and --version print.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef TOMELOOM_VERSION
#error "TOMELOOM_VERSION, the project's version, is defined by the build"
#endif

namespace tomeloom {

inline constexpr char kVersion[] = TOMELOOM_VERSION;

// Writes text to standard output. Returns the exit code: 0, or 1 with a
// message when the text could not be written (a full disk, a closed pipe), so
// that a failed --help is not taken for a success.
inline int PrintInfo(const char* program, const char* text) {
  bool written = std::fputs(text, stdout) >= 0;
  written = std::fflush(stdout) == 0 && written;
  if (written) return 0;
  std::fprintf(stderr, "%s: cannot write: %s\n", program, std::strerror(errno));
  return 1;
}

// "program 1.2.3" and a line end, through PrintInfo.
inline int PrintVersion(const char* program) {
  char line[128];
  std::snprintf(line, sizeof line, "%s %s\n", program, kVersion);
  return PrintInfo(program, line);
}

}  // namespace tomeloom
