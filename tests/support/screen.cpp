/*
 * Helps tests read the screen, play keys, work in a folder of their own and catch scrolls. The
 * readers take cells straight from VideoCells. StartScripted runs the program's services on a
 * scripted host, while kMoveKeeper is a host without keys that just keeps the row moves it is
 * told.
 */
#include "support/screen.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/program.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/script_host.h"

namespace tomeloom {

std::string RowText(int row, int from, int to) {
  std::string out;
  // The column to is included. A right half adds nothing, so the text may hold fewer characters
  // than there are columns.
  for (int c = from; c <= to; ++c) {
    const Cell& cell = VideoCells[ScreenCellIndex(c, row)];
    if (cell.is_cp437()) {
      AppendUtf8(out, kCp437ToUnicode[cell.byte()]);
    } else if (cell.is_cluster()) {
      out += cell.cluster_text();
    } else if (!cell.right_half()) {
      AppendUtf8(out, cell.code_point());
    }
  }
  return out;
}

std::vector<uint8_t> RowAttributes(int row, int from, int to) {
  std::vector<uint8_t> out;
  for (int c = from; c <= to; ++c) out.push_back(CellAttributeAt(c, row));
  return out;
}

bool SpanHasAttribute(int row, int from, int to, uint8_t attribute) {
  for (int c = from; c <= to; ++c) {
    if (CellAttributeAt(c, row) != attribute) return false;
  }
  return true;
}

uint8_t CellCharacter(int column, int row) { return VideoCells[ScreenCellIndex(column, row)].byte(); }
uint8_t CellAttributeAt(int column, int row) { return VideoCells[ScreenCellIndex(column, row)].attribute(); }

uint32_t PcWord(const Cell& cell) {
  // The cell is rebuilt from its byte and attribute alone; if it holds more, such as effects, the
  // two differ. An A in 0x07 gives 0x0741.
  if (!(cell == Cell::Cp437(cell.byte(), cell.attribute()))) return kNotAPcCell;
  return static_cast<uint32_t>(cell.attribute()) << 8 | cell.byte();
}

std::vector<uint32_t> PcWords(const Cell* cells, int count) {
  std::vector<uint32_t> words;
  for (int i = 0; i < count; ++i) words.push_back(PcWord(cells[i]));
  return words;
}

void StartScripted(const std::vector<KeyCode>& keys) {
  // The services start on an empty script and the keys are loaded afterwards, so starting up
  // cannot use any of them.
  LoadScript({});
  StartServices(ScriptHost());
  LoadScript(keys);
}

std::vector<KeyCode> TypedKeys(std::string_view text) {
  std::vector<KeyCode> keys;
  for (char c : text) keys.push_back(AsciiKey(c));
  return keys;
}

int Clicks() {
  const auto& tones = ScriptTones();
  return static_cast<int>(std::count(tones.begin(), tones.end(), 200u));
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tomeloom-test-XXXXXX").string();
  // mkdtemp writes the final name over the XXXXXX in pattern itself.
  char* made = mkdtemp(pattern.data());
  path_ = made ? std::filesystem::path(made) : std::filesystem::path();
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

TempFolder::~TempFolder() {
  // The error_code forms do not throw, which a destructor must not do. The folder is left before
  // it is removed.
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempFolder::Write(const std::string& name, std::string_view bytes) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempFolder::Read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::ostringstream all;
  // A file that is not there reads as empty; Exists tells the two apart.
  all << in.rdbuf();
  return all.str();
}

bool TempFolder::Exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

std::vector<std::string> TempFolder::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  // directory_iterator promises no order, so the names are sorted to compare the same each time.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
std::vector<RowScroll> told;
// Replaces the list at each call, so ToldMoves answers for the last view.
void KeepMoves(const ConsoleView& view) { told.assign(view.scrolls, view.scrolls + view.scroll_count); }
HostEvent NoKeys() { return HostEvent{HostEvent::kEnd, 0, 0, ""}; }
bool NoKey(HostEvent*) { return false; }
void Silent(unsigned) {}
void Stay() {}
uint64_t NoTime() { return 0; }
}  // namespace

const ConsoleHost kMoveKeeper = {KeepMoves, NoKeys, NoKey, Silent, Silent, Stay, Stay, NoTime};
const std::vector<RowScroll>& ToldMoves() { return told; }

SearchedFile::SearchedFile(const std::string& bytes) : size(static_cast<int64_t>(bytes.size())) {
  folder_.Write("searched.txt", bytes);
  // The bare name works because folder_ has made itself the current folder.
  fd = open("searched.txt", O_RDONLY | O_CLOEXEC);
}

// Runs before the member folder_ is destroyed, so the file is closed before its folder is removed.
SearchedFile::~SearchedFile() { close(fd); }

}  // namespace tomeloom
