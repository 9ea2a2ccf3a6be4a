// Writing one viewer row, laying one out by the row rule, colouring catalogue lines, and extracting the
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
#include "screen/row_rule.h"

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

// The row rule on a row of 200 columns, as the pager lays out each row of a
// page: text of several scripts, from the line's start and scrolled right.
std::string RuleRow(int kind) {
  static const char* const kPieces[] = {
      "The quick brown fox jumps over the lazy dog; ",          // ASCII
      "\xD0\xA1\xD1\x82\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x81\xD0\xBB\xD0\xB0\xD0\xB2 \xD0\x9B\xD0\xB5\xD0\xBC, ",  // Cyrillic
      "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\xA8\xE4\xBB\xAE\xE5\x90\x8D ",                  // CJK, wide
      "e\xCC\x81" "a\xCC\x88" "o\xCC\x83 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ",                  // clusters
      "col\tumn\tTAB \xFF\x1E" "colour\xFF\x1F ",                 // TABs and escapes
  };
  std::string row;
  while (row.size() < 600) row += kPieces[kind];
  return row;
}

void BM_LayOutRow(benchmark::State& state) {
  const std::string row = RuleRow(static_cast<int>(state.range(0)));
  const auto skip = static_cast<uint32_t>(state.range(1));
  Cell cells[200];
  uint32_t offsets[200];
  const auto* bytes = reinterpret_cast<const uint8_t*>(row.data());
  const auto length = static_cast<uint32_t>(row.size());
  for (auto _ : state) {
    int n = LayOutRow(RowCode::kUtf8, bytes, length, skip, 200, CellStyle{0x1E}, cells, offsets);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  static const char* const kNames[] = {"ASCII", "Cyrillic", "CJK", "clusters", "TABs and escapes"};
  state.SetLabel(kNames[state.range(0)]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LayOutRow)->ArgNames({"text", "skip"})->ArgsProduct({{0, 1, 2, 3, 4}, {0, 100}});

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
