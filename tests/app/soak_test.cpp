// Tens of thousands of random keys through the whole program on the script
// host, started again each time it quits, with the screen and the working
// folder checked before every key.
//
// The keys come from a host that wraps the script host: each time the program
// waits, it looks at the screen, checks it, and picks the next key for what is
// showing (walks and picks in the menus, moves in the viewer, names in the
// save field), so that the keys reach every screen instead of dying in the
// main menu. TOMELOOM_SOAK_KEYS sets the number of keys (40000), and
// TOMELOOM_SOAK_SEED the seed; a failure prints both and the last keys.

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/driver.h"
#include "app/program.h"
#include "app/record_frame.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/program_ended.h"
#include "platform/script_host.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

constexpr size_t kDefaultKeys = 40000;
constexpr unsigned kDefaultSeed = 20261222;
constexpr int kSoakFailed = -1000;  // the host ended the run: a check failed

const char kMainHelp[] = " Esc - quit to WIN95  :-)";
const char kAuthorHelp[] = " Esc - exit to menu     Enter - Author lists";
const char kErrorText[] = "      Error      ";
const char kSelection[] = "$tmp.txt";
const char kCatalogue[] = "sf.txt";

// Every attribute the program paints: start-up and shutdown, title, help
// lines, menus and shadow, frame and title, viewer text and bar, field,
// error, and the colours of the highlighted tags.
const uint8_t kPalette[] = {0x07, 0x17, 0x70, 0x7C, 0x08, 0x3E, 0x1F, 0x1C, 0x1E, 0x6F,
                            0x4F, 0x1D, 0x1A, 0x0E, 0x0F, 0x1B, 0x0C, 0x0B, 0x9F};

// Indexed by attribute: true for those of the palette (a table, as every
// cell is looked up before every key).
std::array<bool, 256> PaletteTable() {
  std::array<bool, 256> known{};
  for (uint8_t attribute : kPalette) known[attribute] = true;
  return known;
}
const std::array<bool, 256> kInPalette = PaletteTable();

enum class Screen { kMainMenu, kAuthorMenu, kViewer, kField, kError, kUnknown };

const char* ScreenName(Screen screen) {
  switch (screen) {
    case Screen::kMainMenu: return "main menu";
    case Screen::kAuthorMenu: return "author menu";
    case Screen::kViewer: return "viewer";
    case Screen::kField: return "save field";
    case Screen::kError: return "save error";
    case Screen::kUnknown: break;
  }
  return "unknown screen";
}

size_t FromEnvironment(const char* name, size_t fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return static_cast<size_t>(std::strtoull(value, nullptr, 10));
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The raw bytes of a span of a row.
std::string RowBytes(int row, int from, int to) {
  std::string bytes;
  for (int c = from; c <= to; ++c) bytes += static_cast<char>(CellCharacter(c, row));
  return bytes;
}

// The row starts with text and is blank after it.
bool RowReads(int row, std::string_view text) {
  for (int c = 1; c <= 80; ++c) {
    const size_t i = static_cast<size_t>(c - 1);
    const uint8_t expected = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    if (CellCharacter(c, row) != expected) return false;
  }
  return true;
}

Screen CurrentScreen() {
  if (RowReads(25, kViewerHelpLine)) return Screen::kViewer;
  if (RowReads(25, kAuthorHelp)) return Screen::kAuthorMenu;
  if (!RowReads(25, kMainHelp)) return Screen::kUnknown;
  if (CursorVisible() && CursorRow() == 9 && CursorColumn() >= 15 && CursorColumn() <= 26 &&
      SpanHasAttribute(9, 15, 26, 0x6F)) {
    return Screen::kField;
  }
  if (RowBytes(9, 10, 26) == kErrorText && SpanHasAttribute(9, 10, 26, 0x4F)) return Screen::kError;
  if (CellCharacter(9, 6) == 0xDA && CellAttributeAt(9, 6) == 0x7C && !CursorVisible()) return Screen::kMainMenu;
  return Screen::kUnknown;
}

// The main menu's highlighted entry, 0 when none is.
int MainHighlight() {
  for (int entry = 1; entry <= 4; ++entry) {
    if (CellAttributeAt(10, 6 + entry) == 0x3E) return entry;
  }
  return 0;
}

std::string ScreenDump() {
  std::string dump;
  for (int row = 1; row <= 25; ++row) dump += RowText(row) + "\n";
  return dump;
}

struct FileStamp {
  off_t size;
  struct timespec modified;
};

FileStamp StampOf(const char* name) {
  struct stat info {};
  if (stat(name, &info) != 0) return FileStamp{-1, {}};
  return FileStamp{info.st_size, info.st_mtim};
}

bool operator==(const FileStamp& a, const FileStamp& b) {
  return a.size == b.size && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

// The run's state, module-level as the host's callbacks are plain functions.
struct Soak {
  std::mt19937 random;
  unsigned seed = 0;
  size_t budget = 0;
  size_t given = 0;
  std::string failure;
  std::deque<KeyCode> last_keys;

  std::string catalogue;          // sf.txt as copied in
  FileStamp catalogue_stamp{};
  std::set<std::string> typed;    // every name the save field showed
  std::map<std::string, std::string> saved;  // names saved so far and their bytes

  Screen screen = Screen::kUnknown;
  std::deque<KeyCode> plan;       // keys still to come for plan_screen
  Screen plan_screen = Screen::kUnknown;
  bool field_seen = false;        // this visit of the save field was looked at
  bool selection_at_field = false;
  std::string selection_bytes;    // "$tmp.txt" when the field opened
  bool break_sent = false;
  bool run_ended = false;
  int fresh_names = 0;

  size_t runs = 0, records_viewed = 0, saves = 0, save_errors = 0, breaks = 0;
} soak;

void Fail(const std::string& what) {
  if (!soak.failure.empty()) return;
  std::ostringstream out;
  out << what << "\n" << (soak.run_ended ? "at the end of the run" : std::string("on the ") + ScreenName(soak.screen))
      << " after key " << soak.given << " (seed " << soak.seed << ", run " << soak.runs
      << "); the last keys, oldest first:";
  for (KeyCode key : soak.last_keys) out << " 0x" << std::hex << key << std::dec;
  out << "\nthe screen:\n" << ScreenDump();
  soak.failure = out.str();
}

int Pick(std::initializer_list<double> weights) {
  std::discrete_distribution<int> choose(weights);
  return choose(soak.random);
}

bool Chance(double p) { return std::bernoulli_distribution(p)(soak.random); }

int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(soak.random); }

KeyCode Character(uint8_t c) { return c < 0x80 ? AsciiKey(static_cast<char>(c)) : static_cast<KeyCode>(c); }

// Keys that no screen takes: they beep in the widgets and do nothing in the viewer.
KeyCode JunkKey() {
  const KeyCode kJunk[] = {kKeyF4, kKeyIns, kKeyTab, kKeyF1, 0x0300, AsciiKey('q'), AsciiKey('7'),
                           static_cast<KeyCode>(0xE1), kKeyCtrlPgUp, kKeyPgDn};
  return kJunk[Between(0, static_cast<int>(std::size(kJunk)) - 1)];
}

// A character for a file name: no '/', so that a save stays in this folder.
KeyCode NameCharacter() {
  static const std::string kCharacters = "abcdefghijklmnopqrstuvwxyz0123456789._-";
  const uint8_t kHigh[] = {0x82, 0x94, 0x9B, 0xE1, 0xB0};
  switch (Pick({90, 4, 3, 3})) {
    case 0: return Character(static_cast<uint8_t>(kCharacters[Between(0, static_cast<int>(kCharacters.size()) - 1)]));
    case 1: return Character(kHigh[Between(0, 4)]);
    case 2: return Character(Chance(0.5) ? '*' : '?');
    default: return Character(' ');
  }
}

void PlanMainMenu() {
  // The menu always opens on "Authors names".
  int target;
  switch (Pick({40, 12, Driver.RecordShown ? 30.0 : 4.0, 2, 2, 1, 9})) {
    case 0: target = 1; break;
    case 1: target = 2; break;
    case 2: target = 3; break;
    case 3: target = 4; break;
    case 4: soak.plan = {kKeyEsc}; return;
    case 5: soak.plan = {kKeyAltX}; return;
    default: soak.plan = {JunkKey(), Chance(0.5) ? kKeyUp : kKeyDown}; return;
  }
  int at = MainHighlight();
  if (at == 0) at = 1;
  while (at < target) {
    soak.plan.push_back(Chance(0.8) ? kKeyDown : kKeyCtrlX);
    ++at;
  }
  while (at > target) {
    soak.plan.push_back(Chance(0.8) ? kKeyUp : kKeyCtrlE);
    --at;
  }
  soak.plan.push_back(kKeyEnter);
}

void PlanAuthorMenu() {
  // A walk, long enough now and then to scroll far, then a pick or Esc.
  const int steps = Chance(0.2) ? Between(20, 280) : Between(0, 12);
  const bool down = Chance(0.75);
  for (int i = 0; i < steps; ++i) {
    switch (Pick({85, 10, 5})) {
      case 0: soak.plan.push_back(down ? kKeyDown : kKeyUp); break;
      case 1: soak.plan.push_back(down ? kKeyUp : kKeyDown); break;
      default: soak.plan.push_back(JunkKey()); break;
    }
  }
  soak.plan.push_back(Chance(0.85) ? kKeyEnter : kKeyEsc);
}

KeyCode ViewerKey() {
  const KeyCode kKeys[] = {kKeyDown,     kKeyUp,       kKeyPgDn,     kKeyPgUp,      kKeyCtrlPgDn,
                           kKeyCtrlPgUp, kKeyRight,    kKeyLeft,     kKeyCtrlRight, kKeyCtrlLeft,
                           kKeyHome,     kKeyEnd,      kKeyEsc,      kKeyEnter,     kKeyBackspace,
                           kKeyDel,      AsciiKey('a'), kKeyF1};
  const int i = Pick({20, 10, 12, 8, 4, 4, 7, 6, 5, 4, 4, 5, 5, 1, 1, 1, 1, 1});
  return kKeys[i];
}

void PlanField() {
  switch (Pick({50, 10, 25, 15})) {
    case 0: {  // clear the preset and type a new name
      soak.plan.push_back(kKeyHome);
      for (int i = 0; i < 12; ++i) soak.plan.push_back(kKeyDel);
      const std::string name = "s" + std::to_string(soak.fresh_names++) + (Chance(0.5) ? ".txt" : "");
      for (char c : name) soak.plan.push_back(AsciiKey(c));
      break;
    }
    case 1: {  // a name already in use, which the save must refuse
      std::vector<std::string> names = {kCatalogue, kSelection};
      for (const auto& [name, bytes] : soak.saved) {
        if (name.size() <= 12) names.push_back(name);
      }
      const std::string& name = names[Between(0, static_cast<int>(names.size()) - 1)];
      soak.plan.push_back(kKeyHome);
      for (int i = 0; i < 12; ++i) soak.plan.push_back(kKeyDel);
      for (char c : name) soak.plan.push_back(AsciiKey(c));
      break;
    }
    case 2: {  // edit at random
      const int keys = Between(1, 24);
      for (int i = 0; i < keys; ++i) {
        const KeyCode kEdits[] = {kKeyBackspace, kKeyDel, kKeyLeft, kKeyRight, kKeyHome, kKeyEnd, JunkKey(),
                                  kKeyUp, kKeyAltF1};
        soak.plan.push_back(Chance(0.55) ? NameCharacter() : kEdits[Pick({10, 8, 7, 7, 5, 5, 3, 2, 1})]);
      }
      break;
    }
    default:  // accept the preset
      break;
  }
  soak.plan.push_back(Chance(0.75) ? kKeyEnter : kKeyEsc);
}

KeyCode NextKey() {
  if (!soak.break_sent && Chance(1.0 / 5000)) {
    soak.plan.clear();
    soak.break_sent = true;
    ++soak.breaks;
    return kScriptBreak;
  }
  if (soak.screen != soak.plan_screen) soak.plan.clear();
  if (soak.plan.empty()) {
    soak.plan_screen = soak.screen;
    switch (soak.screen) {
      case Screen::kMainMenu: PlanMainMenu(); break;
      case Screen::kAuthorMenu: PlanAuthorMenu(); break;
      case Screen::kViewer: soak.plan.push_back(ViewerKey()); break;
      case Screen::kField: PlanField(); break;
      case Screen::kError:
      case Screen::kUnknown: soak.plan.push_back(Chance(0.5) ? ViewerKey() : NameCharacter()); break;
    }
  }
  const KeyCode key = soak.plan.front();
  soak.plan.pop_front();
  return key;
}

void CheckFiles() {
  if (!(StampOf(kCatalogue) == soak.catalogue_stamp)) Fail("sf.txt changed");
  bool selection = false;
  size_t saved_present = 0;
  std::vector<std::string> new_names;
  DIR* folder = opendir(".");
  if (folder == nullptr) {
    Fail("the working folder cannot be listed");
    return;
  }
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name == kCatalogue) continue;
    if (name == kSelection) {
      selection = true;
    } else if (soak.saved.count(std::string(name))) {
      ++saved_present;
    } else {
      new_names.emplace_back(name);
    }
  }
  closedir(folder);
  if (saved_present != soak.saved.size()) Fail("a saved file went away");
  for (const std::string& name : new_names) {
    if (!soak.typed.count(name)) {
      Fail("a file that no save asked for: \"" + name + "\"");
      return;
    }
    // A save that worked: the record shown, under its new name, and no "$tmp.txt".
    if (!soak.selection_at_field) Fail("\"" + name + "\" saved when there was no \"$tmp.txt\"");
    if (selection) Fail("\"$tmp.txt\" still there after saving \"" + name + "\"");
    soak.saved[name] = ReadWhole(name);
    if (soak.saved[name] != soak.selection_bytes) Fail("\"" + name + "\" is not the record that was shown");
    ++soak.saves;
  }
  if (soak.screen == Screen::kViewer && !selection) Fail("the viewer is up without \"$tmp.txt\"");
}

void CheckScreen() {
  if (soak.screen == Screen::kUnknown) Fail("a screen that is none of the program's");
  if (CursorColumn() < 1 || CursorColumn() > 80 || CursorRow() < 1 || CursorRow() > 25) {
    Fail("the cursor off the screen at " + std::to_string(CursorColumn()) + "," + std::to_string(CursorRow()));
  }
  const bool* in_palette = kInPalette.data();
  for (int i = 0; i < kScreenCells; ++i) {
    const uint8_t attribute = VideoCells[i].attribute();
    if (!in_palette[attribute]) {
      Fail("attribute " + std::to_string(attribute) + " at cell " + std::to_string(i));
      break;
    }
  }
  if (!SpanHasAttribute(25, 1, 80, 0x70)) Fail("the help line is not in 0x70");
  switch (soak.screen) {
    case Screen::kMainMenu:
      if (MainHighlight() == 0) Fail("no entry of the main menu highlighted");
      break;
    case Screen::kAuthorMenu: {
      int highlighted = 0;
      for (int row = 4; row <= 20; ++row) highlighted += CellAttributeAt(8, row) == 0x3E;
      if (highlighted != 1) Fail(std::to_string(highlighted) + " rows of the author menu highlighted");
      break;
    }
    case Screen::kViewer: {
      // The position bar: the track in 0x70 with one marker on it.
      int markers = 0;
      for (int column = 2; column <= 79; ++column) markers += CellCharacter(column, 24) == 0xB0;
      if (markers != 1 || !SpanHasAttribute(24, 2, 79, 0x70)) Fail("the position bar is broken");
      break;
    }
    default:
      break;
  }
}

void Observe() {
  const Screen was = soak.screen;
  soak.screen = CurrentScreen();
  if (soak.screen == Screen::kViewer && was != Screen::kViewer) ++soak.records_viewed;
  if (soak.screen == Screen::kError && was != Screen::kError) ++soak.save_errors;
  if (soak.screen != Screen::kField) soak.field_seen = false;
  if (soak.screen == Screen::kField) {
    if (!soak.field_seen) {
      soak.field_seen = true;
      soak.selection_at_field = std::filesystem::exists(kSelection);
      soak.selection_bytes = soak.selection_at_field ? ReadWhole(kSelection) : "";
    }
    // The field shows the name that Enter or Esc would save under.
    std::string name = RowBytes(9, 15, 26);
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty()) soak.typed.insert(Cp437NameToUtf8(name));
  }
}

HostEvent SoakWaitEvent() {
  Observe();
  CheckScreen();
  CheckFiles();
  if (!soak.failure.empty()) {
    HostEvent end;
    end.kind = HostEvent::kEnd;
    end.exit_code = kSoakFailed;
    return end;
  }
  if (soak.given < soak.budget) {
    const KeyCode key = NextKey();
    soak.last_keys.push_back(key);
    if (soak.last_keys.size() > 40) soak.last_keys.pop_front();
    ++soak.given;
    AppendScript({key});
  }
  return ScriptHost().wait_event();
}

// A run ends with Quit or Esc (0), after Ctrl-Break (255), or when the keys
// are spent; the folder keeps the catalogue and every save unchanged.
void CheckRunEnd(int exit_code, const std::string& final_line) {
  if (!soak.failure.empty()) return;
  soak.run_ended = true;
  if (exit_code == 0) {
    bool cleared = true;
    for (int i = 0; i < kScreenCells; ++i) cleared = cleared && PcWord(VideoCells[i]) == 0x0720;
    if (!cleared || CursorColumn() != 1 || CursorRow() != 1) Fail("the screen not cleared at the end");
    if (!final_line.empty()) Fail("a final line after quitting: " + final_line);
  } else if (exit_code == 255) {
    if (!soak.break_sent) Fail("exit code 255 without Ctrl-Break");
    if (final_line != "^C") Fail("not \"^C\" after Ctrl-Break: " + final_line);
  } else if (exit_code != kScriptExhausted || soak.given < soak.budget) {
    Fail("exit code " + std::to_string(exit_code) + ": " + final_line);
  }
  if (ReadWhole(kCatalogue) != soak.catalogue) Fail("sf.txt changed");
  for (const auto& [name, bytes] : soak.saved) {
    if (ReadWhole(name) != bytes) Fail("the saved file \"" + name + "\" changed");
  }
}

TEST(Soak, RandomKeysThroughTheWholeProgram) {
  const char* source = std::getenv("TOMELOOM_SOURCE_DIR");
  const std::filesystem::path sample = std::filesystem::path(source ? source : "..") / "data" / "sf.txt";
  const std::string catalogue = ReadWhole(sample);
  ASSERT_FALSE(catalogue.empty()) << "no sample catalogue at " << sample;

  TempFolder folder;
  folder.Write(kCatalogue, catalogue);
  soak = Soak{};
  soak.seed = static_cast<unsigned>(FromEnvironment("TOMELOOM_SOAK_SEED", kDefaultSeed));
  soak.random.seed(soak.seed);
  soak.budget = FromEnvironment("TOMELOOM_SOAK_KEYS", kDefaultKeys);
  soak.catalogue = catalogue;
  soak.catalogue_stamp = StampOf(kCatalogue);

  ConsoleHost host = ScriptHost();
  host.wait_event = SoakWaitEvent;
  while (soak.failure.empty() && soak.given < soak.budget) {
    ++soak.runs;
    soak.break_sent = false;
    soak.run_ended = false;
    soak.plan.clear();
    soak.screen = Screen::kUnknown;
    LoadScript({});
    std::string final_line;
    const int exit_code = RunProgram(host, RunDriver, &final_line);
    CheckRunEnd(exit_code, final_line);
  }

  std::cout << "soak: " << soak.given << " keys in " << soak.runs << " runs (seed " << soak.seed << "): "
            << soak.records_viewed << " records viewed, " << soak.saves << " saved, " << soak.save_errors
            << " saves refused, " << soak.breaks << " Ctrl-Break" << std::endl;
  ASSERT_TRUE(soak.failure.empty()) << soak.failure;
  EXPECT_EQ(soak.given, soak.budget);
  // The keys reached every screen, so the checks above saw them all.
  if (soak.budget >= kDefaultKeys) {
    EXPECT_GT(soak.records_viewed, 100u);
    EXPECT_GT(soak.saves, 10u);
    EXPECT_GT(soak.save_errors, 10u);
    EXPECT_GT(soak.runs, 5u);
  }
}

}  // namespace
}  // namespace tomeloom
