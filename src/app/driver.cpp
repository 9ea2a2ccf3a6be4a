#include "app/driver.h"

// "sf.txt" is reopened from its start on every pass, so a catalogue file that
// goes away while the program runs ends it at the next pass through the fatal
// check, whatever the user chose. Screens are drawn over each other; the only
// full clear is at shutdown.

#include <string>

#include "app/catalogue.h"
#include "app/extract.h"
#include "app/record_frame.h"
#include "platform/console.h"
#include "platform/escaped_name.h"
#include "platform/files.h"
#include "platform/program_ended.h"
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
    OpenForReading(DataFile);
    // Indexing has just read it, so this is a file taken away meanwhile.
    if (TakeIoStatus() != 0) throw ProgramEnded{1, "tomeloom: cannot open " + EscapedName(indexed.host_name)};
    return;
  }
  BindFile(DataFile, ShortString("sf.txt"));
  OpenForReading(DataFile);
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
    OpenForReading(DataFile);
    FatalIoCheck();
    FillCatalogue();
    WriteRow(25, " Esc - exit to menu     Enter - Author lists");
    if (Driver.QuitRequested) return;
    if (Driver.MainChoice == kSaveLastSelect) continue;
    Driver.AuthorChoice = PickFromList(8, 3, CatalogueEntries, 17, Driver.AuthorCursor, author_keys);
    Driver.AuthorCursor = Driver.AuthorChoice;
    if (Driver.AuthorChoice == 0) continue;
    ExtractRecord(Driver.AuthorChoice);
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
