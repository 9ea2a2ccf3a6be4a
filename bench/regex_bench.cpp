// The pager's regular-expression search through a generated file of 1 GiB
// (TOMELOOM_REGEX_BENCH_MIB sets another size in MiB), beside `grep -cE` for
// the same expression on the same file, in one run: each row's grep_ms is
// grep's best of three, and x_grep the search's time over it.
//
// The file is numbered lines of prose, CR LF, with a near miss of a date
// ("2024-05-17 ") on every 64th line; NEEDLE_MIDDLE and a date with its T
// on the middle line, NEEDLE_END and another on the last. A search counts its
// matches as n would find them, one after the other from the start (or the
// end, backward), so it goes through the whole file as grep does. The file
// sits in the page cache, as it does for grep.
//
// The filter (&TEXT) counts the lines it shows, one after the other from the
// start, as grep -c counts them: the same pass through the whole file.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "viewer/line_filter.h"
#include "viewer/regex_search.h"
#include "viewer/text_search.h"

namespace tomeloom::bench {
namespace {

int64_t FileBytes() {
  const char* mib = std::getenv("TOMELOOM_REGEX_BENCH_MIB");
  const int64_t n = mib ? std::atoll(mib) : 0;
  return (n > 0 ? n : 1024) << 20;
}

void WriteNeedleFile(std::FILE* out, int64_t size) {
  std::string block;
  int64_t written = 0;
  bool middle_done = false;
  auto flush = [&] {
    if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) throw std::runtime_error("cannot write");
    written += static_cast<int64_t>(block.size());
    block.clear();
  };
  const std::string last = "the end: NEEDLE_END at 2024-05-17T23:59:59\r\n";
  for (int64_t line = 1;; ++line) {
    std::string text = std::to_string(line) + " " + SampleLine(static_cast<size_t>(line));
    if (line % 64 == 0) text += " on 2024-05-17 ";
    if (!middle_done && written + static_cast<int64_t>(block.size()) >= size / 2) {
      text += " NEEDLE_MIDDLE 2024-05-17T12:00:00";
      middle_done = true;
    }
    text += "\r\n";
    if (written + static_cast<int64_t>(block.size() + text.size() + last.size()) > size) break;
    block += text;
    if (block.size() >= (1 << 20)) flush();
  }
  block += last;
  flush();
}

struct NeedleFile {
  std::string path;
  int64_t size = 0;
};

const NeedleFile& TheFile() {
  static const NeedleFile file = [] {
    NeedleFile f;
    const int64_t size = FileBytes();
    const std::filesystem::path path = CacheDir() / ("needles-" + std::to_string(size) + ".txt");
    if (!std::filesystem::exists(path)) {
      std::fprintf(stderr, "generating %s ...\n", path.c_str());
      WriteGenerated(path, [&](std::FILE* out) { WriteNeedleFile(out, size); });
    }
    f.path = path.string();
    f.size = static_cast<int64_t>(std::filesystem::file_size(path));
    std::ifstream in(f.path, std::ios::binary);
    std::vector<char> block(4 << 20);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    }
    return f;
  }();
  return file;
}

// grep's best time of three, in ms; its count in *count.
double GrepMs(const std::string& options, const std::string& pattern, std::string* count) {
  const std::string command = "grep -c" + options + " -- '" + pattern + "' '" + TheFile().path + "'";
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    std::FILE* out = popen(command.c_str(), "r");
    if (!out) return -1;
    char buffer[64] = {};
    *count = std::fgets(buffer, sizeof buffer, out) ? buffer : "";
    pclose(out);
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  if (!count->empty() && count->back() == '\n') count->pop_back();
  return best;
}

template <typename Search>
void RunCount(benchmark::State& state, const std::string& label, const std::string& grep_options,
              const std::string& grep_pattern, Search search) {
  const NeedleFile& f = TheFile();
  const int fd = open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("cannot open the generated file");
    return;
  }
  int found = 0;
  double total_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    found = search(fd, f.size);
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (found != 2) {
      state.SkipWithError(("found " + std::to_string(found) + " matches, not 2").c_str());
      break;
    }
  }
  close(fd);
  std::string grep_count;
  const double grep_ms = GrepMs(grep_options, grep_pattern, &grep_count);
  if (grep_count != "2") state.SkipWithError(("grep counted " + grep_count).c_str());
  if (state.iterations() > 0 && grep_ms > 0) {
    state.counters["x_grep"] = total_ms / static_cast<double>(state.iterations()) / grep_ms;
  }
  state.SetBytesProcessed(state.iterations() * f.size);
  state.counters["grep_ms"] = grep_ms;
  state.counters["file_MiB"] = static_cast<double>(f.size >> 20);
  state.SetLabel(label + " | grep -c" + grep_options + " '" + grep_pattern + "'");
}

int CountForward(int fd, int64_t size, const RegexPattern& pattern) {
  int found = 0;
  for (int64_t from = 0;;) {
    const SearchResult r = RegexSearchForward(fd, size, from, pattern);
    if (r.outcome != SearchOutcome::kFound) return found;
    ++found;
    from = std::max(r.match_end, r.match_start + 1);
  }
}

int CountBackward(int fd, int64_t size, const RegexPattern& pattern) {
  int found = 0;
  for (int64_t from = size;;) {
    const SearchResult r = RegexSearchBackward(fd, from, pattern);
    if (r.outcome != SearchOutcome::kFound) return found;
    ++found;
    from = r.match_start;
  }
}

RegexPattern Pattern(const char* text) {
  RegexPattern p;
  if (!p.Compile(text, RowCode::kUtf8)) std::fprintf(stderr, "%s\n", p.error().c_str());
  return p;
}

constexpr const char* kNeedle = "NEEDLE_(END|MIDDLE)";
constexpr const char* kDate = "[0-9]{4}-[0-9]{2}-[0-9]{2}T";

void BM_RegexNeedleForward(benchmark::State& state) {
  const RegexPattern p = Pattern(kNeedle);
  RunCount(state, std::string("/") + kNeedle + (p.jit() ? " (JIT)" : ""), "E", kNeedle,
           [&](int fd, int64_t size) { return CountForward(fd, size, p); });
}
// Smart case without a capital: caseless, beside grep -i.
void BM_RegexNeedleIgnoreCase(benchmark::State& state) {
  const RegexPattern p = Pattern("needle_(end|middle)");
  RunCount(state, "/needle_(end|middle)", "iE", "needle_(end|middle)",
           [&](int fd, int64_t size) { return CountForward(fd, size, p); });
}
void BM_RegexNeedleBackward(benchmark::State& state) {
  const RegexPattern p = Pattern(kNeedle);
  RunCount(state, std::string("?") + kNeedle, "E", kNeedle,
           [&](int fd, int64_t size) { return CountBackward(fd, size, p); });
}
// \s may match an LF: this expression is matched a line at a time.
void BM_RegexNeedleSpaceForward(benchmark::State& state) {
  const char* text = "NEEDLE_(END|MIDDLE)\\s";
  const RegexPattern p = Pattern(text);
  RunCount(state, std::string("/") + text, "E", text, [&](int fd, int64_t size) { return CountForward(fd, size, p); });
}
void BM_RegexDateForward(benchmark::State& state) {
  const RegexPattern p = Pattern(kDate);
  RunCount(state, std::string("/") + kDate, "E", kDate, [&](int fd, int64_t size) { return CountForward(fd, size, p); });
}
void BM_RegexDateBackward(benchmark::State& state) {
  const RegexPattern p = Pattern(kDate);
  RunCount(state, std::string("?") + kDate, "E", kDate,
           [&](int fd, int64_t size) { return CountBackward(fd, size, p); });
}
// The literal path on the same file, for a text without metacharacters.
void BM_LiteralNeedleForward(benchmark::State& state) {
  const SearchPattern p = CompileSearchPattern("NEEDLE_");
  RunCount(state, "/NEEDLE_ (literal)", "", "NEEDLE_", [&](int fd, int64_t size) {
    int found = 0;
    for (int64_t from = 0;;) {
      const SearchResult r = SearchForward(fd, size, from, p);
      if (r.outcome != SearchOutcome::kFound) return found;
      ++found;
      from = r.match_end;
    }
  });
}

// The lines &TEXT shows, counted from the file's start; UTF-8, as the pager
// reads this file in a UTF-8 locale.
int CountShownLines(int fd, int64_t size, const LineFilter& filter) {
  int shown = 0;
  for (int64_t from = 0;;) {
    const ShownLine line = NextShownLine(fd, size, from, filter);
    if (line.outcome != SearchOutcome::kFound) return shown;
    ++shown;
    from = line.text_end + 1;
  }
}

void RunFilter(benchmark::State& state, const char* text, const char* grep_options) {
  LineFilter filter;
  filter.regex = HoldsRegexMetacharacters(text);
  if (filter.regex) {
    filter.expression = Pattern(text);
  } else {
    filter.text = CompileSearchPattern(text, SearchCase::kSmart, TextEncoding::kUtf8);
  }
  RunCount(state, std::string("&") + text, grep_options, text,
           [&](int fd, int64_t size) { return CountShownLines(fd, size, filter); });
}

void BM_FilterLiteral(benchmark::State& state) { RunFilter(state, "NEEDLE_", ""); }
void BM_FilterNeedle(benchmark::State& state) { RunFilter(state, kNeedle, "E"); }
void BM_FilterDate(benchmark::State& state) { RunFilter(state, kDate, "E"); }

BENCHMARK(BM_RegexNeedleForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexNeedleIgnoreCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexNeedleBackward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexNeedleSpaceForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexDateForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexDateBackward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralNeedleForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterNeedle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterDate)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tomeloom::bench
