// Reading text as programs write it: a coloured `git log -p` of 8 MiB (commit
// lines, headers and diff lines in SGR colours, the way git writes them with
// --color=always) and a manual page of the same size in nroff's overstrike,
// each read line by line into one reused StyledText; and the same git text
// without its escapes, which only copies. Bytes per second are of the line
// bytes read.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "screen/styled_text.h"

namespace tomeloom::bench {
namespace {

constexpr size_t kTextBytes = 8u << 20;

struct Text {
  std::string bytes;
  std::vector<std::string_view> lines;
};

void SplitLines(Text& t) {
  size_t start = 0;
  while (start < t.bytes.size()) {
    size_t end = t.bytes.find('\n', start);
    if (end == std::string::npos) end = t.bytes.size();
    t.lines.emplace_back(t.bytes.data() + start, end - start);
    start = end + 1;
  }
}

std::string Hex(std::mt19937& rng, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < digits; ++i) s += kHex[rng() % 16];
  return s;
}

// git's colours: yellow commit lines, bold headers, cyan hunks, red and green
// changes, each line ending in a reset.
const Text& GitLog(bool coloured) {
  static Text texts[2];
  Text& t = texts[coloured ? 1 : 0];
  if (!t.bytes.empty()) return t;
  std::mt19937 rng(7);
  auto colour = [&](const char* sgr, const std::string& text) {
    return coloured ? std::string("\x1B[") + sgr + "m" + text + "\x1B[m" : text;
  };
  size_t line = 0;
  while (t.bytes.size() < kTextBytes) {
    t.bytes += colour("33", "commit " + Hex(rng, 40)) + "\n";
    t.bytes += "Author: A. Writer <writer@example.org>\nDate:   Mon Jan 1 12:00:00 2024 +0000\n\n";
    t.bytes += "    " + SampleLine(line++) + "\n\n";
    t.bytes += colour("1", "diff --git a/src/file.cpp b/src/file.cpp") + "\n";
    t.bytes += colour("1", "index " + Hex(rng, 7) + ".." + Hex(rng, 7) + " 100644") + "\n";
    t.bytes += colour("1", "--- a/src/file.cpp") + "\n" + colour("1", "+++ b/src/file.cpp") + "\n";
    t.bytes += colour("36", "@@ -10,7 +10,7 @@") + " int Function() {\n";
    for (int k = 0; k < 12; ++k) {
      const std::string& text = SampleLine(line++);
      if (k % 4 == 1) {
        t.bytes += colour("31", "-" + text) + "\n";
      } else if (k % 4 == 2) {
        t.bytes += colour("32", "+" + text) + "\n";
      } else {
        t.bytes += " " + text + "\n";
      }
    }
  }
  SplitLines(t);
  return t;
}

// A manual page: bold headings and options, underlined arguments.
const Text& ManPage() {
  static Text t;
  if (!t.bytes.empty()) return t;
  auto bold = [](std::string_view s) {
    std::string out;
    for (char c : s) out += std::string{c, '\b', c};
    return out;
  };
  auto underline = [](std::string_view s) {
    std::string out;
    for (char c : s) out += std::string{'_', '\b', c};
    return out;
  };
  size_t line = 0;
  while (t.bytes.size() < kTextBytes) {
    t.bytes += bold("DESCRIPTION") + "\n";
    for (int k = 0; k < 6; ++k) {
      t.bytes += "       " + bold("--option-" + std::to_string(k)) + "=" + underline("WHEN") + "\n";
      t.bytes += "              " + SampleLine(line++) + "\n";
    }
  }
  SplitLines(t);
  return t;
}

void RunReader(benchmark::State& state, const Text& t) {
  StyledText out;
  const CellStyle base{0x07};
  for (auto _ : state) {
    for (std::string_view line : t.lines) {
      ReadStyledText(RowCode::kUtf8, line, base, out);
      benchmark::DoNotOptimize(out.shown.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.bytes.size()));
}

void BM_StyledTextGitLogColoured(benchmark::State& state) { RunReader(state, GitLog(true)); }
void BM_StyledTextGitLogPlain(benchmark::State& state) { RunReader(state, GitLog(false)); }
void BM_StyledTextManPage(benchmark::State& state) { RunReader(state, ManPage()); }

BENCHMARK(BM_StyledTextGitLogColoured)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyledTextGitLogPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyledTextManPage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tomeloom::bench
