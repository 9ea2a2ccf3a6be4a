// Test helpers: the console's cells as text and attributes, scripted start-up,
// and a temporary working folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cell.h"
#include "platform/console_host.h"
#include "platform/types.h"

namespace tomeloom {

// The characters of row (1-based) from column from to column to, inclusive, as
// the screen shows them (code page 437 glyphs in UTF-8: "┌────┐"; a Unicode
// cell as its text, a wide character's right half as nothing).
std::string RowText(int row, int from = 1, int to = 80);
// The attribute of every cell of the same span.
std::vector<uint8_t> RowAttributes(int row, int from = 1, int to = 80);
// True when every cell of the span has this attribute.
bool SpanHasAttribute(int row, int from, int to, uint8_t attribute);
uint8_t CellCharacter(int column, int row);
uint8_t CellAttributeAt(int column, int row);

// A code page 437 cell as the PC stores it, character byte low and attribute
// high: the tests' shorthand, both ways. A cell that is anything else
// (Unicode, effects, colours) gives kNotAPcCell, which no PC cell equals.
constexpr Cell PcCell(uint16_t word) {
  return Cell::Cp437(static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8));
}
constexpr uint32_t kNotAPcCell = 0x10000;
uint32_t PcWord(const Cell& cell);
// The screen's first count cells as PC words.
std::vector<uint32_t> PcWords(const Cell* cells, int count);

// Runs the start-up order on the script host, then loads keys: they come as the
// program waits for them.
void StartScripted(const std::vector<KeyCode>& keys);

// Keys for the characters of text (printable ASCII, US scan codes).
std::vector<KeyCode> TypedKeys(std::string_view text);

// The number of clicks so far: tones started at 200 Hz.
int Clicks();

// A host with no keys that keeps the row moves the last present was told of.
extern const ConsoleHost kMoveKeeper;
const std::vector<RowScroll>& ToldMoves();

// A fresh folder that is the current directory while the object lives.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void Write(const std::string& name, std::string_view bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Names of the files in the folder, sorted.
  std::vector<std::string> Files() const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// The bytes in a file of a temporary folder, open for reading while it lives
// (for the searches, which read a file by its descriptor).
class SearchedFile {
 public:
  explicit SearchedFile(const std::string& bytes);
  ~SearchedFile();
  SearchedFile(const SearchedFile&) = delete;
  SearchedFile& operator=(const SearchedFile&) = delete;

  int fd = -1;
  const int64_t size;

 private:
  TempFolder folder_;
};

}  // namespace tomeloom
