// What the benchmarks share: where the sources and the generated files lie,
// the generated files themselves, and a console host that feeds keys. They
// start as the programs do, with StartServices (app/program.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "app/program.h"
#include "platform/console_host.h"
#include "platform/files.h"
#include "platform/types.h"

namespace tomeloom {
namespace {
// The benchmarks' own checks name no file of the programs: 0000.
constexpr uint16_t SourceNumber(ThisSourceFile) { return 0; }
}  // namespace
}  // namespace tomeloom

namespace tomeloom::bench {

// The source tree: TOMELOOM_SOURCE_DIR, or the folder above this file's.
std::filesystem::path SourceDir();

// The cache of generated files: tomeloom-bench in TMPDIR (or /tmp), made
// the user's own. A folder of that name that is a link or belongs to another
// user is refused (std::runtime_error): what lands in it would land where
// someone else chose.
std::filesystem::path CacheDir();

// Makes a generated file: write fills a new file beside path, which takes the
// name once whole. On any failure (write throws std::runtime_error) path is
// as it was and nothing is left beside it; a file planted beside it is never
// written through.
void WriteGenerated(const std::filesystem::path& path, const std::function<void(std::FILE*)>& write);

// A file of size bytes of CR LF lines of prose, 0 to 220 bytes long, each
// beginning with its number. Written once into the cache and reused while
// its size matches; read through once so that it sits in the page cache.
std::filesystem::path GeneratedLinesFile(int64_t size, uint32_t seed);

// A UTF-8 file of size bytes of LF lines of Cyrillic, Greek and Chinese
// words, written by bench/utf8_text.py (whose last line is known: its
// LAST_LINE), cached and read through as above.
std::filesystem::path GeneratedUtf8File(int64_t size, uint32_t seed);

// Lines of text for filling screens, without line ends, each at most 78 bytes.
const std::string& SampleLine(size_t index);

// A host that shows nothing, never has a key waiting, and whose key waits
// end the program: for code that only draws.
const ConsoleHost& SilentHost();

}  // namespace tomeloom::bench
