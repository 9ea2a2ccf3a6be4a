#include "app/record_frame.h"

// The frame has no bottom edge: row 24 is the viewer's position bar (columns
// 2-79) and row 25 the help line. The inside is not cleared; the viewer paints
// it.

#include <algorithm>

#include "app/catalogue.h"
#include "app/extract.h"
#include "platform/console.h"
#include "platform/files.h"
#include "screen/direct_write.h"
#include "screen/row_rule.h"
#include "screen/strings.h"
#include "viewer/viewer_screen.h"
#include "widgets/input_field.h"
#include "widgets/menu_keys.h"

namespace tomeloom {

const char kViewerHelpLine[] = " Down/Up     PAGE Down/Up      CTRL PAGE  Down/Up    Esc-return";

namespace {

// This file in the fatal line: "Runtime error NNN at 0003:LLLL."
constexpr uint16_t SourceNumber(ThisSourceFile) { return 3; }

constexpr CellAttribute kFrameAttribute = 0x1F;
constexpr CellAttribute kTitleAttribute = 0x1C;
constexpr int kTitleColumn = 8;
constexpr int kTitleColumns = 38;  // a record's title field
constexpr uint8_t kFrameVertical = 0xBA;     // ║
constexpr uint8_t kFrameHorizontal = 0xCD;   // ═
constexpr uint8_t kFrameTopLeft = 0xC9;      // ╔
constexpr uint8_t kFrameTopRight = 0xBB;     // ╗
constexpr uint8_t kFrameBottomLeft = 0xC8;   // ╚
constexpr uint8_t kFrameBottomRight = 0xBC;  // ╝

}  // namespace

void DrawRecordFrame(const ShortString& title) { DrawRecordFrame(title.view(), RowCode::kCp437); }

void DrawRecordFrame(std::string_view title, RowCode code) {
  for (int row = 2; row <= 23; ++row) {
    WriteAt(1, row, OneByte(kFrameVertical), kFrameAttribute);
    WriteAt(80, row, OneByte(kFrameVertical), kFrameAttribute);
  }
  WriteAt(1, 2, RepeatString(OneByte(kFrameHorizontal), 80), kFrameAttribute);
  WriteAt(1, 2, OneByte(kFrameTopLeft), kFrameAttribute);
  WriteAt(80, 2, OneByte(kFrameTopRight), kFrameAttribute);
  if (code == RowCode::kCp437) {
    WriteAt(8, 2, ShortString(title), kTitleAttribute);
  } else {
    // Up to the top right corner at most.
    WriteUtf8At(8, 2, title, kTitleAttribute, 80 - 8);
  }
  MoveCursor(1, 25);
  ConsoleWrite(std::string_view(kViewerHelpLine));
  FatalIoCheck();
  ClearToLineEnd();
}

void DrawScreenFrame(std::string_view title, int columns, int rows) {
  for (int row = 1; row <= rows - 2; ++row) {
    WriteAt(1, row, OneByte(kFrameVertical), kFrameAttribute);
    WriteAt(columns, row, OneByte(kFrameVertical), kFrameAttribute);
  }
  FillAt(1, 1, kFrameHorizontal, columns, kFrameAttribute);
  WriteAt(1, 1, OneByte(kFrameTopLeft), kFrameAttribute);
  WriteAt(columns, 1, OneByte(kFrameTopRight), kFrameAttribute);
  WriteAt(1, rows - 1, OneByte(kFrameBottomLeft), kFrameAttribute);
  WriteAt(columns, rows - 1, OneByte(kFrameBottomRight), kFrameAttribute);
  // One ═ at least before the corner.
  const int room = std::min(columns - kTitleColumn - 1, kMaxScreenColumns);
  RowOfCells row_cells;
  Cell* cells = row_cells.get();
  int n = LayOutName(title, room, CellStyle{kTitleAttribute}, cells);
  while (n < kTitleColumns && n < room) cells[n++] = BlankCell(kTitleAttribute);
  WriteCells(kTitleColumn, 1, cells, n);
  // Up to the last column but one: a character there would wrap, and on the
  // last row scroll the screen.
  std::string_view help(kViewerHelpLine);
  MoveCursor(1, rows);
  ConsoleWrite(help.substr(0, static_cast<size_t>(columns - 1)));
  FatalIoCheck();
  ClearToLineEnd();
}

void ShowRecord(uint32_t entry) {
  DrawRecordFrame(MenuText.Text(entry), MenuText.code());
  // "$tmp.txt" holds the catalogue's own bytes, so it is read in the catalogue's code.
  const EncodingChoice encoding = CatalogueInUse().utf8 ? EncodingChoice::kUtf8 : EncodingChoice::kCp437;
  ViewFile(2, 79, 3, 23, 0x1E, ShortString("$tmp.txt"), nullptr, encoding);
}

ShortString NewName;

void SaveLastSelection() {
  // The rename never replaces a file: a name in use fails, and both files
  // keep their bytes. It takes only the "$tmp.txt" that this program wrote:
  // another one in the same folder may have written its own record since.
  if (CatalogueInUse().utf8) {
    // A UTF-8 catalogue's records may be kept under a name in its letters.
    std::string name = "*.TXT";
    EditField(15, 9, name, 12, 0x6F);
    name.erase(name.find_last_not_of(' ') + 1);
    NewName = name;
    BindFile(SelectionFile, ShortString("$tmp.txt"));
    RenameToHostName(SelectionFile, name, SelectionStamp);
  } else {
    NewName = "*.TXT";
    EditField(15, 9, NewName, 12, 0x6F);
    ShortString target = NewName;
    while (!target.empty() && target[target.length() - 1] == ' ') target.SetLength(target.length() - 1);
    BindFile(SelectionFile, ShortString("$tmp.txt"));
    RenameFile(SelectionFile, target, SelectionStamp);
  }
  if (TakeIoStatus() != 0) {
    WriteAt(10, 9, ShortString("      Error      "), 0x4F);
    ReadMenuKey();
  } else {
    SelectionStamp = FileStamp{};
  }
}

}  // namespace tomeloom
