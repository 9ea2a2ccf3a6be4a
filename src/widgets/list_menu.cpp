#include "widgets/list_menu.h"

// The whole menu, frame and shadow included, is drawn again before every key:
// the screen under it is never saved, so this is what keeps it whole.

#include "app/catalogue.h"
#include "screen/direct_write.h"
#include "screen/strings.h"
#include "widgets/menu_keys.h"

namespace tomeloom {
namespace {

constexpr CellAttribute kFrameAttribute = 0x7C;
constexpr CellAttribute kShadowAttribute = 0x08;
constexpr CellAttribute kEntryAttribute = 0x70;
constexpr CellAttribute kSelectedAttribute = 0x3E;
constexpr CellAttribute kMoreAttribute = 0x70;
constexpr uint8_t kLineHorizontal = 0xC4;   // ─
constexpr uint8_t kLineVertical = 0xB3;     // │
constexpr uint8_t kCornerTopLeft = 0xDA;    // ┌
constexpr uint8_t kCornerTopRight = 0xBF;   // ┐
constexpr uint8_t kCornerBottomLeft = 0xC0; // └
constexpr uint8_t kCornerBottomRight = 0xD9;// ┘
constexpr uint8_t kMoreMarker = 0xAF;       // »

void PutByte(int column, int row, uint8_t byte, CellAttribute attribute) {
  WriteAt(static_cast<uint16_t>(column), static_cast<uint16_t>(row), OneByte(byte), attribute);
}

}  // namespace

uint16_t PickFromList(uint16_t column, uint16_t row, uint16_t count, uint16_t visible, uint16_t initial) {
  CursorOff();
  uint16_t width = 1;
  for (int i = 1; i <= count; ++i) {
    if (MenuText[i].length() > width) width = MenuText[i].length();
  }
  for (int i = 1; i <= count; ++i) {
    while (MenuText[i].length() < width) MenuText[i].Append(' ');
  }
  const int rows = count < visible ? count : visible;
  uint16_t selected = initial;
  uint16_t first = initial > visible ? initial - visible + 1 : 1;
  const int x = column;
  const int y = row;
  const int w = width;
  uint16_t result = 0;
  bool finished = false;

  while (!finished) {
    for (int c = x + 1; c <= x + w + 2; ++c) PutByte(c, y + rows + 2, ' ', kShadowAttribute);
    for (int r = y + 1; r <= y + rows + 1; ++r) {
      PutByte(x + w + 1, r, ' ', kShadowAttribute);
      PutByte(x + w + 2, r, ' ', kShadowAttribute);
    }
    for (int c = x; c <= x + w - 1; ++c) {
      PutByte(c, y, kLineHorizontal, kFrameAttribute);
      PutByte(c, y + rows + 1, kLineHorizontal, kFrameAttribute);
    }
    for (int r = y + 1; r <= y + rows; ++r) {
      PutByte(x - 1, r, kLineVertical, kFrameAttribute);
      PutByte(x + w, r, kLineVertical, kFrameAttribute);
    }
    PutByte(x - 1, y, kCornerTopLeft, kFrameAttribute);
    PutByte(x + w, y, kCornerTopRight, kFrameAttribute);
    PutByte(x - 1, y + rows + 1, kCornerBottomLeft, kFrameAttribute);
    PutByte(x + w, y + rows + 1, kCornerBottomRight, kFrameAttribute);
    if (count > visible) PutByte(x, y + rows + 1, kMoreMarker, kMoreAttribute);
    if (count < visible) {
      for (int i = 1; i <= count; ++i) {
        WriteAt(x, y + i, MenuText[i], i == selected ? kSelectedAttribute : kEntryAttribute);
      }
    } else {
      for (int i = first; i <= first + visible - 1; ++i) {
        WriteAt(x, y + 1 + i - first, MenuText[i], i == selected ? kSelectedAttribute : kEntryAttribute);
      }
    }

    MenuKey key = ReadMenuKey();
    Beep();
    switch (key) {
      case kMenuDown:
        if (selected < count) ++selected;
        if (selected > first + visible - 1) ++first;
        break;
      case kMenuUp:
        if (selected > 1) --selected;
        if (selected < first) --first;
        break;
      case kMenuEnter:
        result = selected;
        finished = true;
        break;
      case kMenuEsc:
        result = 0;
        finished = true;
        break;
      default:
        ErrorBeep();
        break;
    }
  }
  CursorOn();
  return result;
}

}  // namespace tomeloom
