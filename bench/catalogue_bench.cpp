// A catalogue of one's own at its largest: 100000 records in 200 MB of UTF-8
// with LF line ends, generated once into the cache. Measured: the start-up's
// indexing (what tomeloom --catalogue does before the terminal is touched),
// and the pick of the last entry (the author menu, Ctrl+PgDn, Enter, the
// extraction from its offset and the record's first screen).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/catalogue.h"
#include "app/catalogue_file.h"
#include "app/extract.h"
#include "app/record_frame.h"
#include "bench_support.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/program_ended.h"
#include "widgets/list_menu.h"

namespace tomeloom::bench {
namespace {

constexpr uint32_t kRecords = 100000;
constexpr int64_t kCatalogueSize = 200'000'000;

// Records of 2000 bytes, give or take one: a heading with letters code page
// 437 has and lacks, then book lines with tags, then the marker; the file has
// exactly kCatalogueSize bytes.
void WriteCatalogue(std::FILE* out) {
  static const char* const kGiven[] = {"Ren\xC3\xA9" "e", "\xC3\x85sa", "Stanis\xC5\x82" "aw",
                                       "J\xC3\xBCrgen", "Ada"};
  static const char* const kBooks[] = {"Caf\xC3\xA9 at the Edge", "Ice of \xC5\x81\xC3\xB3" "d\xC5\xBA",
                                       "The Na\xC3\xAFve Orbit", "A Long Way Round the Sun"};
  const std::string marker = "\xE2\x88\x9A\xE2\x81\xBF\n";
  std::string text = "A GENERATED CATALOGUE\nfor measuring\n";
  const int64_t header = static_cast<int64_t>(text.size());
  int64_t written = 0;
  auto flush = [&] {
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
      throw std::runtime_error("cannot write the generated catalogue");
    }
    written += static_cast<int64_t>(text.size());
    text.clear();
  };
  for (uint32_t r = 1; r <= kRecords; ++r) {
    const int64_t end = header + (kCatalogueSize - header) * r / kRecords;
    text += std::string(kGiven[r % 5]) + " Quillon" + std::to_string(r) + " (b. 1950), Polska\n";
    int64_t used = written + static_cast<int64_t>(text.size()) + static_cast<int64_t>(marker.size());
    for (int k = 0; used < end; ++k) {
      std::string line = "   " + std::string(kBooks[(r + k) % 4]) + " [C] [19" +
                         std::to_string(50 + k % 50) + "] aka Book " + std::to_string(k);
      int64_t room = end - used - 1;
      if (static_cast<int64_t>(line.size()) > room) line = std::string(static_cast<size_t>(room), ' ');
      text += line + "\n";
      used += static_cast<int64_t>(line.size()) + 1;
    }
    text += marker;
    if (text.size() >= (4u << 20)) flush();
  }
  flush();
}

std::filesystem::path GeneratedCatalogue() {
  std::filesystem::path path = CacheDir() / "catalogue-100000-records-200MB-utf8-lf.txt";
  std::error_code error;
  if (std::filesystem::file_size(path, error) != static_cast<uintmax_t>(kCatalogueSize) || error) {
    std::fprintf(stderr, "generating %s ...\n", path.c_str());
    WriteGenerated(path, WriteCatalogue);
  }
  // Into the page cache, as after a first start.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buffer(4 << 20);
  while (fd >= 0 && read(fd, buffer.data(), buffer.size()) > 0) {
  }
  if (fd >= 0) close(fd);
  return path;
}

// The keys of one pick, round and round: Ctrl+PgDn and Enter in the author
// menu, Esc in the viewer.
const KeyCode kPickKeys[] = {kKeyCtrlPgDn, kKeyEnter, kKeyEsc};
size_t next_key = 0;

HostEvent PickEvent() {
  HostEvent event;
  event.key = kPickKeys[next_key++ % 3];
  return event;
}
bool PollEvent(HostEvent*) { return false; }
void Present(const ConsoleView&) {}
void Tone(unsigned) {}
void WaitMs(unsigned) {}
uint64_t ClockMs() { return 0; }
void Bell() {}
void Leave() {}
const ConsoleHost kPickHost = {Present, PickEvent, PollEvent, Tone, WaitMs, Bell, Leave, ClockMs};

bool UseGenerated(benchmark::State& state) {
  static const std::string path = GeneratedCatalogue().string();
  CatalogueRequest request;
  request.file = path.c_str();
  if (PrepareCatalogue(request) != kRunOnCatalogue) {
    state.SkipWithError("the generated catalogue cannot be browsed");
    return false;
  }
  return true;
}

void BM_CatalogueStartUp200MB(benchmark::State& state) {
  for (auto _ : state) {
    if (!UseGenerated(state)) return;
  }
  state.SetBytesProcessed(state.iterations() * kCatalogueSize);
  state.counters["records"] = CatalogueEntries;
  UseBuiltInCatalogue();
}
BENCHMARK(BM_CatalogueStartUp200MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// In the cache folder, since the extraction writes "$tmp.txt" where it runs.
void BM_CataloguePickLastEntry200MB(benchmark::State& state) {
  if (!UseGenerated(state)) return;
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(CacheDir());
  next_key = 0;
  try {
    StartServices(kPickHost);
    BindHostName(DataFile, CatalogueInUse().host_name);
    DataFile.any_line_end = true;
    DataFile.utf8 = CatalogueInUse().utf8;
    for (auto _ : state) {
      OpenForReading(DataFile);
      FatalIoCheck();
      FillCatalogue();
      uint32_t entry = PickFromList(8, 3, CatalogueEntries, 17, 1, ListKeys::kPagesAndTyping);
      ExtractRecord(entry);
      ShowRecord(entry);
    }
    CloseFile(DataFile);
  } catch (const ProgramEnded& ended) {
    state.SkipWithError(("the pick ended the program: " + ended.final_line).c_str());
  }
  std::filesystem::current_path(previous);
  UseBuiltInCatalogue();
}
BENCHMARK(BM_CataloguePickLastEntry200MB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tomeloom::bench
