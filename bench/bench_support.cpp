/*
 * Makes the benchmarks' input and keeps it on disk under names built from size and seed. A request
 * compares the cached file's size with the wanted one, generates the file on a mismatch, and then
 * reads it through to warm the page cache. The line texts go from a seeded generator through a
 * word list into a pool of lines, so the number and order of the random draws decide the content.
 * A console host of stubs lets drawing code run without a terminal.
 */
#include "bench_support.h"

// Generated files are written to a new file of their own and renamed when
// complete, so an interrupted run never leaves a short file that a later run
// would take, and no file that was there before is written through.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "platform/console.h"

namespace tomeloom::bench {

namespace {

constexpr int64_t kWriteChunk = 4 << 20;

// xorshift64*: the same numbers on every machine, so a cached file of a given
// size and seed is always the same file.
class Random {
 public:
  // The 1 keeps seed 0 from giving state 0, which the shifts and xors would never leave.
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  // Gives 0 to n - 1; n must be positive, since 0 would divide by zero.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }

 private:
  uint64_t state_;
};

std::vector<std::string> MakeWords(Random& random) {
  static const char* const kSyllables[] = {"ka", "lo", "mi", "ra", "ten", "vo", "shi", "an",
                                           "el", "dor", "qui", "ne", "tha", "us", "ber", "gal",
                                           "ix", "om", "ur", "zen", "pa", "fi", "st", "er"};
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string word;
    int syllables = 1 + random.Below(4);
    // 24 is the length of kSyllables; the two must change together.
    for (int s = 0; s < syllables; ++s) word += kSyllables[random.Below(24)];
    words.push_back(word);
  }
  return words;
}

// Line texts without their numbers: mostly up to 76 bytes, some empty, some
// longer than the viewer's window is wide.
std::vector<std::string> MakeLinePool(uint32_t seed, int count) {
  Random random(seed);
  std::vector<std::string> words = MakeWords(random);
  std::vector<std::string> pool;
  for (int i = 0; i < count; ++i) {
    int roll = random.Below(100);
    // Of 100 rolls, 0 to 5 give an empty line, 6 to 93 one of 8 to 76 bytes, and 94 to 99 one of
    // 90 to 220.
    int target = roll < 6 ? 0 : roll < 94 ? 8 + random.Below(69) : 90 + random.Below(131);
    std::string line;
    while (static_cast<int>(line.size()) < target) {
      if (!line.empty()) line += ' ';
      line += words[static_cast<size_t>(random.Below(static_cast<int>(words.size())))];
    }
    // The loop stops at or past the target, so this only cuts, perhaps within a word.
    line.resize(static_cast<size_t>(target));
    pool.push_back(line);
  }
  return pool;
}

// A file that cannot be opened or read is passed over: only the warming is lost.
void WarmPageCache(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<char> buffer(static_cast<size_t>(kWriteChunk));
  while (read(fd, buffer.data(), buffer.size()) > 0) {
  }
  close(fd);
}

void WriteLines(std::FILE* out, int64_t size, uint32_t seed) {
  std::vector<std::string> pool = MakeLinePool(seed, 4099);
  std::string chunk;
  int64_t written = 0;  // bytes in the file, chunk included
  uint64_t number = 0;
  auto flush = [&] {
    if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) {
      throw std::runtime_error("cannot write the generated file");
    }
    chunk.clear();
  };
  for (;;) {
    int64_t left = size - written;
    // At least 63 bytes are left when an ordinary line is added, and a line that would leave fewer
    // than 62 takes at most 60 with its CR LF, so the last line gets 3 or more. With 100 left, a
    // line of 70 is cut to 58 and takes 60; the last is then 38 x's and CR LF. Fewer than 3 left
    // means that size itself was that small.
    if (left <= 62) {
      // The last line fills the file to its size, CR LF included.
      if (left >= 2) chunk += std::string(static_cast<size_t>(left - 2), 'x') + "\r\n";
      if (left == 1) chunk += "\n";
      flush();
      return;
    }
    // 4099 is prime and does not divide the multiplier, so the pool is gone through in scattered
    // order before a text repeats: numbers 1, 2, 3 and 4 take entries 1242, 2484, 3726 and 869.
    std::string line = std::to_string(number) + ' ' + pool[(number * 2654435761u) % pool.size()];
    ++number;
    // Near the end, short lines, so that every line keeps its CR LF.
    if (static_cast<int64_t>(line.size()) + 64 > left && line.size() > 58) line.resize(58);
    line += "\r\n";
    chunk += line;
    written += static_cast<int64_t>(line.size());
    if (static_cast<int64_t>(chunk.size()) >= kWriteChunk) flush();
  }
}

void Present(const ConsoleView&) {}
HostEvent WaitEvent() {
  HostEvent event;
  event.kind = HostEvent::kEnd;
  return event;
}
bool PollEvent(HostEvent*) { return false; }
void Tone(unsigned) {}
void WaitMs(unsigned) {}
uint64_t ClockMs() { return 0; }
void Leave() {}

void Bell() {}

// The order is that of ConsoleHost's fields. Tone and WaitMs have the same signature, as have Bell
// and Leave, so swapping them would still compile.
const ConsoleHost kSilentHost = {Present, WaitEvent, PollEvent, Tone, WaitMs, Bell, Leave, ClockMs};

}  // namespace

std::filesystem::path SourceDir() {
  // An empty variable counts as unset.
  if (const char* dir = std::getenv("TOMELOOM_SOURCE_DIR"); dir && *dir) return dir;
  return std::filesystem::path(__FILE__).parent_path().parent_path();
}

std::filesystem::path CacheDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path dir = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "tomeloom-bench";
  // The result is not needed: the folder may exist already, and lstat below judges whatever is
  // there.
  mkdir(dir.c_str(), 0700);
  struct stat st;
  // lstat looks at a link itself, not its target, so a link to a folder fails S_ISDIR.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    throw std::runtime_error(dir.string() + " is no folder of this user's own; remove it or set TMPDIR");
  }
  // One made earlier under a looser umask.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && chmod(dir.c_str(), st.st_mode & 0755) != 0) {
    throw std::runtime_error("cannot keep others from writing in " + dir.string());
  }
  // The mask only takes bits away: 0777 has become 0755, and 0700 stays.
  return dir;
}

void WriteGenerated(const std::filesystem::path& path, const std::function<void(std::FILE*)>& write) {
  std::string made;
  // Beside path means on the same file system, which rename needs.
  int fd = CreateFileBeside(path.string(), &made);
  if (fd < 0) throw std::runtime_error("cannot create a file beside " + path.string());
  // From here fclose closes fd too; only when fdopen fails is fd still to be closed by hand.
  std::FILE* out = fdopen(fd, "wb");
  if (!out) {
    close(fd);
    unlink(made.c_str());
    throw std::runtime_error("cannot write " + made);
  }
  try {
    write(out);
  } catch (...) {
    std::fclose(out);
    unlink(made.c_str());
    throw;
  }
  // fclose writes out what is still buffered, so a full disk may show only here, before the
  // rename.
  bool whole = std::fclose(out) == 0;
  if (!whole || std::rename(made.c_str(), path.c_str()) != 0) {
    unlink(made.c_str());
    throw std::runtime_error("cannot write " + path.string());
  }
}

std::filesystem::path GeneratedLinesFile(int64_t size, uint32_t seed) {
  std::filesystem::path path =
      CacheDir() / ("lines-" + std::to_string(size) + "-seed" + std::to_string(seed) + ".txt");
  std::error_code error;
  // A missing file sets error and counts as a mismatch. Only the size is compared, so after a
  // change to the line generator the cached files must be deleted to take effect.
  if (std::filesystem::file_size(path, error) != static_cast<uintmax_t>(size) || error) {
    std::fprintf(stderr, "generating %s (%lld bytes) ...\n", path.c_str(), static_cast<long long>(size));
    WriteGenerated(path, [&](std::FILE* out) { WriteLines(out, size, seed); });
  }
  WarmPageCache(path);
  return path;
}

std::filesystem::path GeneratedUtf8File(int64_t size, uint32_t seed) {
  std::filesystem::path path =
      CacheDir() / ("utf8-" + std::to_string(size) + "-seed" + std::to_string(seed) + ".txt");
  std::error_code error;
  if (std::filesystem::file_size(path, error) != static_cast<uintmax_t>(size) || error) {
    std::fprintf(stderr, "generating %s (%lld bytes) ...\n", path.c_str(), static_cast<long long>(size));
    // The script writes under another name, so what a failed run leaves behind is not taken for
    // the cached file.
    std::filesystem::path part = path;
    part += ".part";
    const std::string command = "python3 '" + (SourceDir() / "bench" / "utf8_text.py").string() + "' " +
                                std::to_string(size) + " '" + part.string() + "' --seed " + std::to_string(seed);
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot write " + part.string());
    std::filesystem::rename(part, path);
  }
  WarmPageCache(path);
  return path;
}

const std::string& SampleLine(size_t index) {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> pool = MakeLinePool(99, 1024);
    for (std::string& line : pool) {
      if (line.size() > 78) line.resize(78);
    }
    return pool;
  }();
  return lines[index % lines.size()];
}

const ConsoleHost& SilentHost() { return kSilentHost; }

}  // namespace tomeloom::bench
