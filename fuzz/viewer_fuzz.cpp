// The viewer and its pager on arbitrary bytes and arbitrary keys, on the
// script host, in code page 437 or UTF-8.
//
// Input: [mode] [height] [width] file bytes ... key bytes ... [key count].
// The mode's low bit picks UTF-8 (else code page 437); the file is the file
// bytes written (mode >> 1) * 16 + 1 times over, so that small inputs reach
// files that slide the window; at most 300000 bytes. The keys begin with a
// search: '/', two small letters taken from the first key bytes, Enter; n and
// N repeat it. Each key
// byte picks a viewer key (low 4 bits) and how often it is pressed (high 4
// bits: up to 901 times, so that sideways offsets get far past every line);
// 1000 keys in all. A height byte of 128 or more asks for a screen of that
// many rows and width columns (up to the largest, 255 x 255) and a window that
// fills it but for the bar row, so that tall pages get their larger window in
// memory. A height byte below 128 chooses the layout of lines: bit 0 wraps
// them (with the position row), bit 1 numbers them, bit 2 filters the lines
// shown by the search's two letters first. The buffer's asserts check the
// positions after every step; a step that does not end shows as a timeout.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/keys.h"
#include "platform/program_ended.h"
#include "platform/script_host.h"
#include "viewer/pager.h"
#include "viewer/viewer_buffer.h"
#include "viewer/viewer_screen.h"

namespace {

using namespace tomeloom;

constexpr size_t kMaxFileSize = 300000;
constexpr size_t kMaxKeys = 1000;

// The search again both ways, a key the viewer ignores, and Ctrl+Break.
const KeyCode kKeys[16] = {kKeyDown,     kKeyUp,        kKeyPgDn,     kKeyPgUp,      kKeyRight,
                           kKeyLeft,     kKeyHome,      kKeyEnd,      kKeyCtrlLeft,  kKeyCtrlRight,
                           kKeyCtrlPgUp, kKeyCtrlPgDn,  AsciiKey('n'), AsciiKey('N'), AsciiKey('x'),
                           kScriptBreak};

std::string file_name;
bool wrap_lines = false;
bool number_lines = false;

void ChooseLayout() { SetLineLayout(wrap_lines, number_lines, wrap_lines); }
std::vector<uint8_t> file_bytes;

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "viewer_fuzz: %s\n", what);
    std::abort();
  }
}

bool InData(int p) { return p >= 0 && p <= ViewerBuffer.ValidLength + 2; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tomeloom-viewer-fuzz-XXXXXX").string();
  int fd = mkstemp(pattern.data());
  if (fd < 0) std::abort();
  close(fd);
  unlink(pattern.c_str());  // made afresh for each input and removed after it
  file_name = pattern;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  size_t key_count = data[size - 1];
  size_t body = size - 4;
  if (key_count > body) key_count = body;
  size_t file_part = body - key_count;
  const uint8_t* file_start = data + 3;
  const uint8_t* key_start = file_start + file_part;

  const EncodingChoice encoding = data[0] & 1 ? EncodingChoice::kUtf8 : EncodingChoice::kCp437;
  size_t repeats = static_cast<size_t>(data[0] >> 1) * 16 + 1;
  file_bytes.clear();
  for (size_t r = 0; r < repeats && file_bytes.size() < kMaxFileSize && file_part > 0; ++r) {
    size_t take = std::min(file_part, kMaxFileSize - file_bytes.size());
    file_bytes.insert(file_bytes.end(), file_start, file_start + take);
  }
  int fd = open(file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  size_t written = 0;
  while (written < file_bytes.size()) {
    ssize_t n = write(fd, file_bytes.data() + written, file_bytes.size() - written);
    if (n <= 0) std::abort();
    written += static_cast<size_t>(n);
  }
  close(fd);

  const uint8_t layout = data[1] < 128 ? data[1] : 0;
  wrap_lines = layout & 1;
  number_lines = layout & 2;
  std::vector<KeyCode> keys;
  for (const char lead : {'&', '/'}) {
    if (lead == '&' && !(layout & 4)) continue;
    keys.push_back(AsciiKey(lead));
    for (size_t i = 0; i < 2 && i < key_count; ++i) keys.push_back(AsciiKey(static_cast<char>('a' + key_start[i] % 26)));
    keys.push_back(kKeyEnter);
  }
  for (size_t i = 0; i < key_count && keys.size() < kMaxKeys; ++i) {
    unsigned high = key_start[i] >> 4;
    size_t times = 1 + high * high * 4;
    for (size_t t = 0; t < times && keys.size() < kMaxKeys; ++t) keys.push_back(kKeys[key_start[i] & 0x0F]);
  }
  keys.push_back(kKeyEsc);

  int16_t left = 2, right = 79, top = 3, bottom = 23;
  int columns = kScreenColumns, rows = kScreenRows;
  if (data[1] >= 128) {
    rows = 2 + (data[1] - 128) * 2;
    columns = 1 + data[2];
    left = 1;
    right = static_cast<int16_t>(columns);
    top = 1;
    bottom = static_cast<int16_t>(rows - 1);
  }

  LoadScript({});
  StartServices(ScriptHost(), columns, rows);
  LoadScript(keys);
  try {
    ViewFile(left, right, top, bottom, 0x1E, std::string_view(file_name), StartPager(nullptr, ChooseLayout), encoding);
  } catch (const ProgramEnded& ended) {
    std::fprintf(stderr, "viewer_fuzz: ended with %d: %s\n", ended.exit_code, ended.final_line.c_str());
    std::abort();
  }
  unlink(file_name.c_str());
  Check(ScriptKeysLeft() == 0, "the viewer returned before Esc");
  Check(InData(ViewerBuffer.ScanPos) && InData(ViewerBuffer.PageTop) && InData(ViewerBuffer.LineStart) &&
            InData(ViewerBuffer.LineEnd),
        "a position left the window");
  Check(ViewerBuffer.FileSize == static_cast<int64_t>(file_bytes.size()), "the size was taken wrong");
  return 0;
}
