#include "app/driver.h"

// "sf.txt" is reopened from its start on every pass, so a catalogue file that
// goes away while the program runs ends it at the next pass through the fatal
// check, whatever the user chose. The open never waits and takes only a
// regular file: a FIFO or a link to a device put in the file's place fails as
// a missing file does, where it would wait for a writer or give one endless
// line. A catalogue of one's own is indexed again when it has changed since
// it was indexed, before its author menu opens and again at the pick, so the
// record shown is always the chosen entry's own. Screens are drawn over each
// other; the only full clear is at shutdown.

#include <algorithm>
#include <string>

#include "app/catalogue.h"
#include "app/catalogue_file.h"
#include "app/extract.h"
#include "app/record_frame.h"
#include "platform/console.h"
#include "platform/escaped_name.h"
#include "platform/files.h"
#include "platform/program_ended.h"
#include "screen/direct_write.h"
#include "widgets/list_menu.h"
#include "widgets/menu_keys.h"

namespace tomeloom {

DriverState Driver;

const char kBanner[] = " Tomeloom - a keyboard-driven browser of a science-fiction authors catalogue";

namespace {

// This file in the fatal line: "Runtime error NNN at 0001:LLLL."
constexpr uint16_t SourceNumber(ThisSourceFile) { return 1; }

constexpr CellAttribute kShadeAttribute = 0x17;
constexpr CellAttribute kHelpAttribute = 0x70;
constexpr uint8_t kShade = 0xB2;  // ▓
constexpr CellAttribute kMessageAttribute = 0x4F;
// Reads of a catalogue that keeps changing under them before the pick gives up.
constexpr int kMostReads = 5;

enum MainEntry : uint16_t { kEsc = 0, kAuthorsNames = 1, kGoTop = 2, kSaveLastSelect = 3, kQuit = 4 };

const char* const kMainMenu[] = {"Authors names", "Go top ", "Save last select ", "Quit"};

void WriteRow(int row, std::string_view text) {
  MoveCursor(1, row);
  ConsoleWrite(text);
  FatalIoCheck();
  ClearToLineEnd();
}

void CheckDataFile() {
  const IndexedCatalogue& indexed = CatalogueInUse();
  if (!indexed.host_name.empty()) {
    BindHostName(DataFile, indexed.host_name);
    DataFile.any_line_end = true;
    DataFile.utf8 = indexed.utf8;
    OpenRegularForReading(DataFile);
    // Indexing has just read it, so this is a file taken away meanwhile.
    if (TakeIoStatus() != 0) throw ProgramEnded{1, "tomeloom: cannot open " + EscapedName(indexed.host_name)};
    return;
  }
  BindFile(DataFile, ShortString("sf.txt"));
  OpenRegularForReading(DataFile);
  if (TakeIoStatus() != 0) {
    ConsoleWrite(std::string_view("SF.TXT missing"));
    ConsoleEndLine();
    throw ProgramEnded{1, "SF.TXT missing"};
  }
  // An sf.txt that is a link to "$tmp.txt" would be lost to the first record.
  if (IsSelectionFile("sf.txt")) {
    throw ProgramEnded{1, std::string("tomeloom: sf.txt is ") + kSelectionFileName +
                              ", which each record shown replaces; give the catalogue another name",
                       true};
  }
}

bool OwnCatalogue() { return !CatalogueInUse().host_name.empty(); }

// The author menu pads every text to the widest, and a record's title is its
// text as the menu left it: so it is too after the table changed under it.
void PadAsTheMenuDoes() { MenuText.Pad(CatalogueEntries, MenuText.Widest(CatalogueEntries)); }

// entry's number in the catalogue as its file is now, DataFile open on that
// file at its start: indexed again for as long as the file differs from what
// was indexed. 0 when the entry is gone, or when the file kept changing.
uint32_t EntryInFileNow(uint32_t entry, bool* changing) {
  *changing = false;
  for (int read = 0; read < kMostReads; ++read) {
    OpenRegularForReading(DataFile);
    FatalIoCheck();
    if (StampOfOpenFile(DataFile) == IndexedCatalogueStamp()) return entry;
    entry = IndexCatalogueAgain(entry);
    FillCatalogue();
    PadAsTheMenuDoes();
    if (entry == 0) return 0;
  }
  *changing = true;
  return 0;
}

// On the help line, which the next pass writes again, until a key.
void ShowMessage(std::string_view text) {
  ShortString row(text);
  while (row.length() < kScreenColumns) row.Append(' ');
  WriteAt(1, 25, row, kMessageAttribute);
  ReadMenuKey();
}

// The chosen record into "$tmp.txt"; false, after a message, when it cannot
// be the entry's own. Driver.AuthorChoice and AuthorCursor follow the entry
// into a table indexed again, or stay near its place when it is gone.
bool ExtractChosenRecord() {
  if (!OwnCatalogue()) {
    ExtractRecord(Driver.AuthorChoice);
    return true;
  }
  const uint32_t place = Driver.AuthorChoice;
  bool changing = false;
  for (int read = 0; read < kMostReads; ++read) {
    const uint32_t entry = EntryInFileNow(Driver.AuthorChoice, &changing);
    if (entry == 0) break;
    Driver.AuthorChoice = Driver.AuthorCursor = entry;
    const FileStamp read_from = StampOfOpenFile(DataFile);
    ExtractRecord(entry);
    // Written to while it was copied: the copy may hold pieces of two files.
    if (StampOfOpenFile(DataFile) == read_from) return true;
    changing = true;
  }
  Driver.AuthorChoice = Driver.AuthorCursor = std::min(place, CatalogueEntries);
  ShowMessage(changing ? " The catalogue keeps changing: choose again. Press a key"
                       : " The catalogue has changed, and that entry is no longer in it. Press a key");
  return false;
}

void RunMainLoop() {
  // The built-in table's menus keep their keys.
  const ListKeys author_keys =
      CatalogueInUse().host_name.empty() ? ListKeys::kArrowsOnly : ListKeys::kPagesAndTyping;
  Driver.AuthorCursor = 1;
  for (;;) {
    if (Driver.AuthorChoice == 0) Driver.AuthorCursor = 1;
    for (int i = 0; i < 4; ++i) MenuText[i + 1] = kMainMenu[i];
    WriteRow(25, " Esc - quit to WIN95  :-)");
    Driver.MainChoice = PickFromList(10, 6, 4, 5, 1);
    switch (Driver.MainChoice) {
      case kEsc:
      case kQuit:
        Driver.QuitRequested = true;
        break;
      case kGoTop:
        Driver.AuthorCursor = 1;
        break;
      case kSaveLastSelect:
        if (Driver.RecordShown) {
          SaveLastSelection();
        } else {
          ErrorBeep();
        }
        break;
      default:
        break;
    }
    OpenRegularForReading(DataFile);
    FatalIoCheck();
    FillCatalogue();
    WriteRow(25, " Esc - exit to menu     Enter - Author lists");
    if (Driver.QuitRequested) return;
    if (Driver.MainChoice == kSaveLastSelect) continue;
    if (OwnCatalogue()) {
      // The menu of the file as it is now, the highlight on the same entry.
      bool changing = false;
      const uint32_t cursor = EntryInFileNow(Driver.AuthorCursor, &changing);
      Driver.AuthorCursor = cursor != 0 ? cursor : std::min(Driver.AuthorCursor, CatalogueEntries);
    }
    Driver.AuthorChoice = PickFromList(8, 3, CatalogueEntries, 17, Driver.AuthorCursor, author_keys);
    Driver.AuthorCursor = Driver.AuthorChoice;
    if (Driver.AuthorChoice == 0) continue;
    if (!ExtractChosenRecord()) continue;
    ShowRecord(Driver.AuthorChoice);
    Driver.RecordShown = true;
  }
}

}  // namespace

void ShowTitleScreen() {
  CurrentAttribute = kShadeAttribute;
  // One write of the whole fill: the console wraps and scrolls it into place.
  ConsoleWrite(std::string_view(std::string(24 * 80, static_cast<char>(kShade))));
  FatalIoCheck();
  CurrentAttribute = kHelpAttribute;
  WriteRow(1, kBanner);
  WriteRow(25, " Esc exit to WIN 95");
}

void RunDriver() {
  Driver = DriverState{false, false, 0, 0, 1};
  CheckDataFile();
  ShowTitleScreen();
  RunMainLoop();
  CloseFile(DataFile);
  FatalIoCheck();
  CurrentAttribute = 0x07;
  ClearWindow();
}

}  // namespace tomeloom
