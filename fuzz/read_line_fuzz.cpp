// ReadLine on arbitrary file bytes: the lines are what a plain split of the
// text gives (up to the first 0x1A; each CR, with one LF after it, ends a line;
// each line cut to 255 bytes), and the reading ends.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"

namespace {

using tomeloom::ShortString;
using tomeloom::TextFile;

// Empty until TempFile has made the file; later inputs in the same process rewrite that one file.
std::string FilePath;

void RemoveFile() { unlink(FilePath.c_str()); }

void Check(bool holds, const char* what) {
  if (!holds) {
    std::printf("broken: %s\n", what);
    std::abort();
  }
}

const std::string& TempFile() {
  if (FilePath.empty()) {
    // mkstemp replaces the XXXXXX in place, so pattern holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "tomeloom-lines-XXXXXX").string();
    int fd = mkstemp(pattern.data());
    Check(fd >= 0, "no temporary file");
    close(fd);
    FilePath = pattern;
    Check(FilePath.size() <= static_cast<size_t>(tomeloom::kFileNameMax), "temporary name too long for a text file");
    std::atexit(RemoveFile);
  }
  return FilePath;
}

// Starts with one line, so empty input gives one empty line and "a\r" gives two, "a" and "". An LF
// is dropped only right after a CR: "a\r\n\nb" gives "a" and "\nb".
std::vector<std::string> ExpectedLines(const uint8_t* data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size && data[i] != 0x1A; ++i) {
    if (data[i] == '\r') {
      if (i + 1 < size && data[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else if (lines.back().size() < 255) {
      lines.back() += static_cast<char>(data[i]);
    }
  }
  return lines;
}

TextFile File;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = TempFile();
  // O_TRUNC matters because the file is reused: a shorter input must not keep the tail of a longer
  // one before it.
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  Check(fd >= 0, "cannot write the temporary file");
  Check(write(fd, data, size) == static_cast<ssize_t>(size), "short write");
  close(fd);

  tomeloom::StartFiles();
  tomeloom::BindFile(File, ShortString(path));
  tomeloom::OpenForReading(File);
  Check(tomeloom::IoStatus == 0, "open");

  std::vector<std::string> expected = ExpectedLines(data, size);
  size_t reads = 0;
  ShortString line;
  while (!File.text_ended) {
    // Keeps expected[reads] in range and stops a reader that never reports the end.
    Check(reads < expected.size(), "more lines than line ends");
    tomeloom::ReadLine(File, line);
    Check(line.length() <= 255, "line too long");
    Check(line.view() == expected[reads], "line differs");
    ++reads;
  }
  Check(reads == expected.size(), "fewer lines than line ends");
  // One read past the end: line still holds the last line's text, so ReadLine has to clear it, and
  // without setting IoStatus.
  tomeloom::ReadLine(File, line);
  Check(line.empty(), "text after the end");
  Check(tomeloom::IoStatus == 0, "read");
  tomeloom::CloseFile(File);
  return 0;
}
