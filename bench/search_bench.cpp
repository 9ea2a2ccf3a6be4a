// The pager's search through the generated file of 1 GiB, for a text that
// only its last numbered line holds (and backward, from the end, for one on
// its line 1000), in both case rules; and `grep -c` for the same text in the
// same file, so that the two times can be read side by side. The files sit in
// the page cache (they are read through first), as they do for grep.
//
// EscapedLines is the search's other path: 256 MiB of the same lines, each
// with an escape at its start and one after its number, as a record with
// highlighted tags has them, so the text searched for runs over an escape.
//
// SgrLines is the same in UTF-8 with colours as git and ls write them: each
// line's number in green (ESC [32m ... ESC [m), so every line is read as its
// row shows it.
//
// peak_growth_KiB is how far one search raises the peak resident memory. It is
// measured in a child process, so that memory freed by earlier benchmarks
// cannot hide it: after a short search that maps the code, the child gives
// its free heap back, resets its peak (/proc/self/clear_refs), searches and
// reports VmHWM less VmRSS before.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "viewer/text_search.h"

namespace tomeloom::bench {
namespace {

constexpr int64_t kBigFile = int64_t{1} << 30;

struct Target {
  std::string path;
  int64_t size = 0;
  std::string last_text;  // the start of the last numbered line
  int64_t last_line = 0;
  std::string early_text;  // the start of line 1000, near the file's start
  int64_t early_line = 0;
};

void ReadThrough(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(4 << 20);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
  }
}

// 16 bytes from a line's start: its number and a few words. A number of four
// digits or more begins no other line's text in the file, nor ends another
// number with the same words after it.
std::string LineText(const std::string& bytes, size_t start) { return bytes.substr(start, 16); }

const Target& BigFile() {
  static const Target target = [] {
    Target t;
    t.path = GeneratedLinesFile(kBigFile, 1).string();
    t.size = kBigFile;
    std::ifstream in(t.path, std::ios::binary);
    std::string head(1 << 17, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    size_t early = head.find("\n1000 ") + 1;
    t.early_text = LineText(head, early);
    t.early_line = static_cast<int64_t>(early);
    std::string tail(4096, '\0');
    in.seekg(t.size - static_cast<int64_t>(tail.size()));
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    size_t last = tail.rfind("\n");
    while (last > 0 && !std::isdigit(static_cast<unsigned char>(tail[last + 1]))) last = tail.rfind('\n', last - 1);
    t.last_text = LineText(tail, last + 1);
    t.last_line = t.size - static_cast<int64_t>(tail.size() - last - 1);
    return t;
  }();
  return target;
}

constexpr int64_t kEscapedSource = int64_t{256} << 20;

const Target& EscapedLines() {
  static const Target target = [] {
    const Target& big = BigFile();
    std::filesystem::path path = CacheDir() / "escaped-lines-256MiB-seed1.txt";
    Target t;
    std::string last;
    int64_t written = 0;
    // The figures come from the source's lines; the file is written, as the
    // other files are, only when the cache lacks it.
    auto scan = [&](std::FILE* out) {
      std::ifstream in(big.path, std::ios::binary);
      std::string line;
      int64_t read = 0;
      while (read < kEscapedSource && std::getline(in, line)) {
        read += static_cast<int64_t>(line.size()) + 1;
        size_t space = line.find(' ');
        std::string escaped = "\xFF\x1E" + line.substr(0, space) + "\xFF\x07" + line.substr(space) + "\n";
        if (out && std::fwrite(escaped.data(), 1, escaped.size(), out) != escaped.size()) {
          throw std::runtime_error("cannot write " + path.string());
        }
        t.last_line = written;
        written += static_cast<int64_t>(escaped.size());
        last = line.substr(0, space) + line.substr(space);
      }
    };
    if (std::filesystem::exists(path)) {
      scan(nullptr);
    } else {
      WriteGenerated(path, scan);
    }
    t.path = path.string();
    t.size = written;
    t.last_text = LineText(last, 0);
    ReadThrough(t.path);
    return t;
  }();
  return target;
}

const Target& SgrLines() {
  static const Target target = [] {
    const Target& big = BigFile();
    std::filesystem::path path = CacheDir() / "sgr-lines-256MiB-seed1.txt";
    Target t;
    std::string last;
    int64_t written = 0;
    auto scan = [&](std::FILE* out) {
      std::ifstream in(big.path, std::ios::binary);
      std::string line;
      int64_t read = 0;
      while (read < kEscapedSource && std::getline(in, line)) {
        read += static_cast<int64_t>(line.size()) + 1;
        size_t space = line.find(' ');
        std::string coloured = "\x1b[32m" + line.substr(0, space) + "\x1b[m" + line.substr(space) + "\n";
        if (out && std::fwrite(coloured.data(), 1, coloured.size(), out) != coloured.size()) {
          throw std::runtime_error("cannot write " + path.string());
        }
        t.last_line = written;
        written += static_cast<int64_t>(coloured.size());
        last = line;
      }
    };
    if (std::filesystem::exists(path)) {
      scan(nullptr);
    } else {
      WriteGenerated(path, scan);
    }
    t.path = path.string();
    t.size = written;
    t.last_text = LineText(last, 0);
    ReadThrough(t.path);
    return t;
  }();
  return target;
}

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

void ResetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

SearchResult Search(int fd, const Target& t, bool forward, const SearchPattern& pattern,
                    const SearchProgress& progress = {}) {
  return forward ? SearchForward(fd, t.size, 0, pattern, progress) : SearchBackward(fd, t.size, pattern, progress);
}

long PeakGrowthKiB(int fd, const Target& t, bool forward, const SearchPattern& pattern) {
  int link[2];
  if (pipe(link) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(link[0]);
    // A short search first maps the code that the measured one runs.
    SearchForward(fd, 1 << 20, 0, pattern);
    StatusKiB("VmRSS:");
    malloc_trim(0);
    ResetPeakRss();
    long before = StatusKiB("VmRSS:");
    Search(fd, t, forward, pattern);
    long growth = StatusKiB("VmHWM:") - before;
    ssize_t sent = write(link[1], &growth, sizeof growth);
    _exit(sent == sizeof growth ? 0 : 1);
  }
  close(link[1]);
  long growth = -1;
  if (child < 0 || read(link[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(link[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return growth;
}

void RunSearch(benchmark::State& state, const Target& t, bool forward, SearchCase rule,
               TextEncoding encoding = TextEncoding::kCp437) {
  int fd = open(t.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("cannot open the generated file");
    return;
  }
  const std::string& text = forward ? t.last_text : t.early_text;
  const int64_t line = forward ? t.last_line : t.early_line;
  SearchPattern pattern = CompileSearchPattern(text, rule, encoding);
  int calls = 0;
  auto count_calls = [&](double) {
    ++calls;
    return true;
  };
  for (auto _ : state) {
    SearchResult result = Search(fd, t, forward, pattern, count_calls);
    if (result.outcome != SearchOutcome::kFound || result.line_start != line) {
      state.SkipWithError(("\"" + text + "\" was not found on its line").c_str());
      break;
    }
  }
  state.counters["peak_growth_KiB"] = static_cast<double>(PeakGrowthKiB(fd, t, forward, pattern));
  close(fd);
  state.SetBytesProcessed(state.iterations() * t.size);
  state.SetLabel("\"" + text + "\"");
  state.counters["progress_calls"] = benchmark::Counter(calls, benchmark::Counter::kAvgIterations);
}

// The UTF-8 file of 1 GiB: its last line holds words that no other line
// holds in any case; the text searched for is a part of it, in small letters
// to ignore case and as the file has it to match exactly.
constexpr char kUtf8LastWords[] = "ЗВЁЗДНЫЙ Корабль ΑΣΤΡΑΠΉ ΏΡΑ 星艦";

const Target& Utf8File() {
  static const Target target = [] {
    Target t;
    t.path = GeneratedUtf8File(kBigFile, 7).string();
    t.size = kBigFile;
    std::ifstream in(t.path, std::ios::binary);
    std::string tail(4096, '\0');
    in.seekg(t.size - static_cast<int64_t>(tail.size()));
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    size_t last = tail.rfind('\n', tail.size() - 2) + 1;
    t.last_line = t.size - static_cast<int64_t>(tail.size() - last);
    if (tail.find(kUtf8LastWords, last) == std::string::npos) std::fprintf(stderr, "the UTF-8 file's last line is not its own\n");
    return t;
  }();
  return target;
}

void RunUtf8Search(benchmark::State& state, const std::string& text, SearchCase rule) {
  Target t = Utf8File();
  t.last_text = text;
  int fd = open(t.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("cannot open the generated file");
    return;
  }
  SearchPattern pattern = CompileSearchPattern(text, rule, TextEncoding::kUtf8);
  for (auto _ : state) {
    SearchResult result = Search(fd, t, true, pattern);
    if (result.outcome != SearchOutcome::kFound || result.line_start != t.last_line) {
      state.SkipWithError(("\"" + text + "\" was not found on its line").c_str());
      break;
    }
  }
  state.counters["peak_growth_KiB"] = static_cast<double>(PeakGrowthKiB(fd, t, true, pattern));
  close(fd);
  state.SetBytesProcessed(state.iterations() * t.size);
  state.SetLabel("\"" + text + "\"");
}

void BM_SearchUtf8Exact(benchmark::State& state) { RunUtf8Search(state, "ЗВЁЗДНЫЙ Корабль", SearchCase::kSmart); }
void BM_SearchUtf8FoldCyrillic(benchmark::State& state) {
  RunUtf8Search(state, "звёздный корабль", SearchCase::kSmart);
}
void BM_SearchUtf8FoldGreek(benchmark::State& state) { RunUtf8Search(state, "αστραπή ώρα", SearchCase::kSmart); }
void BM_SearchUtf8FoldShort(benchmark::State& state) { RunUtf8Search(state, "ёзд", SearchCase::kSmart); }

void BM_SearchForwardExact(benchmark::State& state) { RunSearch(state, BigFile(), true, SearchCase::kExact); }
void BM_SearchForwardIgnoreCase(benchmark::State& state) { RunSearch(state, BigFile(), true, SearchCase::kIgnore); }
void BM_SearchBackwardExact(benchmark::State& state) { RunSearch(state, BigFile(), false, SearchCase::kExact); }
void BM_SearchBackwardIgnoreCase(benchmark::State& state) { RunSearch(state, BigFile(), false, SearchCase::kIgnore); }
void BM_SearchEscapedLinesExact(benchmark::State& state) {
  RunSearch(state, EscapedLines(), true, SearchCase::kExact);
}
void BM_SearchEscapedLinesIgnoreCase(benchmark::State& state) {
  RunSearch(state, EscapedLines(), true, SearchCase::kIgnore);
}
void BM_SearchSgrLinesExact(benchmark::State& state) {
  RunSearch(state, SgrLines(), true, SearchCase::kExact, TextEncoding::kUtf8);
}

// grep in a process of its own, as a user runs it: its start is in the time.
// locale, when not empty, is the LC_ALL it runs in; text occurs once in t.
void RunGrepOn(benchmark::State& state, const Target& t, const char* options, const std::string& text,
               const std::string& locale = "") {
  const std::string grep = std::string("grep -c") + options;
  const std::string prefix = locale.empty() ? "" : "LC_ALL=" + locale + " ";
  const std::string command = prefix + grep + " -- '" + text + "' '" + t.path + "'";
  std::string count;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::FILE* out = popen(command.c_str(), "r");
    if (!out) {
      state.SkipWithError("cannot run grep");
      return;
    }
    char buffer[64] = {};
    count = std::fgets(buffer, sizeof buffer, out) ? buffer : "";
    pclose(out);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  if (count != "1\n") state.SkipWithError(("grep counted " + count).c_str());
  state.SetBytesProcessed(state.iterations() * t.size);
  state.SetLabel(prefix + grep + " \"" + text + "\"");
}

void RunGrep(benchmark::State& state, const char* options) {
  RunGrepOn(state, BigFile(), options, BigFile().last_text);
}

// grep in C.UTF-8, as a user of UTF-8 runs it, for the texts above.
void RunUtf8Grep(benchmark::State& state, const char* options, const std::string& text) {
  RunGrepOn(state, Utf8File(), options, text, "C.UTF-8");
}

void BM_GrepUtf8Exact(benchmark::State& state) { RunUtf8Grep(state, "", "ЗВЁЗДНЫЙ Корабль"); }
void BM_GrepUtf8IgnoreCaseCyrillic(benchmark::State& state) { RunUtf8Grep(state, "i", "звёздный корабль"); }
void BM_GrepUtf8IgnoreCaseGreek(benchmark::State& state) { RunUtf8Grep(state, "i", "αστραπή ώρα"); }

void BM_GrepCount(benchmark::State& state) { RunGrep(state, ""); }
void BM_GrepCountIgnoreCase(benchmark::State& state) { RunGrep(state, " -i"); }

BENCHMARK(BM_SearchForwardExact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchForwardIgnoreCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepCount)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_GrepCountIgnoreCase)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SearchBackwardExact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchBackwardIgnoreCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchEscapedLinesExact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchEscapedLinesIgnoreCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchSgrLinesExact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchUtf8Exact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepUtf8Exact)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SearchUtf8FoldCyrillic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepUtf8IgnoreCaseCyrillic)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_SearchUtf8FoldGreek)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepUtf8IgnoreCaseGreek)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_SearchUtf8FoldShort)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tomeloom::bench
