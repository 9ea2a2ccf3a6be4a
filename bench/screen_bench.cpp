// Writing one viewer row, colouring catalogue lines, and extracting the
// catalogue's last record.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/catalogue.h"
#include "app/extract.h"
#include "bench_support.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/program_ended.h"
#include "screen/direct_write.h"

namespace tomeloom::bench {
namespace {

constexpr int kRowBytes = 78;

// A 78-byte row as the viewer writes it: plain text, or text holding the
// escapes that a highlighted catalogue line carries.
ShortString ViewerRow(int escapes) {
  ShortString row;
  const std::string& text = SampleLine(3);
  const uint8_t kAttributes[] = {0x1D, 0x1E, 0x1B, 0x1E, 0x9F, 0x1E};
  for (int i = 0; row.length() < kRowBytes; ++i) {
    if (escapes > 0 && i % 12 == 5) {
      row.Append(kColourEscape);
      row.Append(kAttributes[escapes % 6]);
      --escapes;
    }
    row.Append(static_cast<uint8_t>(text[static_cast<size_t>(i) % text.size()]));
  }
  row.SetLength(kRowBytes);
  return row;
}

void BM_WriteAt(benchmark::State& state) {
  StartServices(SilentHost());
  const ShortString row = ViewerRow(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    WriteAt(2, 12, row, 0x1E);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kRowBytes);
}
BENCHMARK(BM_WriteAt)->ArgName("escapes")->Arg(0)->Arg(4);

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The catalogue's lines as ExtractRecord reads them: CR LF gone, at most 255 bytes.
std::vector<ShortString> CatalogueLines() {
  std::string text = ReadWhole(SourceDir() / "data" / "sf.txt");
  std::vector<ShortString> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(std::string_view(text).substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

void BM_HighlightTags(benchmark::State& state) {
  const std::vector<ShortString> lines = CatalogueLines();
  if (lines.empty()) {
    state.SkipWithError("data/sf.txt not found (set TOMELOOM_SOURCE_DIR)");
    return;
  }
  size_t i = 0;
  ShortString line;
  for (auto _ : state) {
    line = lines[i];
    HighlightTags(line);
    benchmark::DoNotOptimize(line);
    if (++i == lines.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("per catalogue line");
}
BENCHMARK(BM_HighlightTags);

// In a folder of its own, since the extraction writes "$tmp.txt" where it runs.
void BM_ExtractRecordLastEntry(benchmark::State& state) {
  std::filesystem::path folder = CacheDir() / "extract";
  std::filesystem::create_directories(folder);
  std::error_code error;
  std::filesystem::copy_file(SourceDir() / "data" / "sf.txt", folder / "sf.txt",
                             std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    state.SkipWithError("data/sf.txt not found (set TOMELOOM_SOURCE_DIR)");
    return;
  }
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  StartServices(SilentHost());
  FillCatalogue();
  try {
    for (auto _ : state) {
      BindFile(DataFile, ShortString("sf.txt"));
      OpenForReading(DataFile);
      FatalIoCheck();
      ExtractRecord(kCatalogueEntries);
      CloseFile(DataFile);
      FatalIoCheck();
    }
    state.counters["lines skipped"] = StartLine[kCatalogueEntries] - 2;
  } catch (const ProgramEnded& ended) {
    state.SkipWithError(("the extraction ended the program: " + ended.final_line).c_str());
  }
  std::filesystem::current_path(previous);
}
BENCHMARK(BM_ExtractRecordLastEntry)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tomeloom::bench
