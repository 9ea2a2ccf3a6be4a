#include "widgets/input_field.h"

// The working copy is kept at exactly maxlen bytes at all times, so every edit
// is a shift inside it followed by a cut back to maxlen.

#include "platform/console.h"
#include "screen/direct_write.h"
#include "widgets/menu_keys.h"

namespace tomeloom {

void EditField(uint8_t column, uint8_t row, ShortString& buffer, uint8_t maxlen, CellAttribute attribute) {
  const CellAttribute saved_attribute = CurrentAttribute;
  CurrentAttribute = attribute;

  // The working copy holds up to 255 bytes whatever the caller's maximum;
  // maxlen cannot exceed the caller's buffer in any case.
  ShortString text;
  text = buffer;
  text.SetLength(text.length() < maxlen ? text.length() : maxlen);
  while (text.length() < maxlen) text.Append(' ');

  CursorOn();
  MoveCursor(column, row);
  int position = 1;
  bool finished = false;
  while (!finished) {
    WriteAt(column, row, text, attribute);
    MoveCursor(column + position - 1, row);
    MenuKey key = ReadMenuKey();
    if (key >= 32 && key <= 207) {
      if (maxlen > 0) {
        text.Insert(static_cast<size_t>(position - 1), &key, 1);
        text.SetLength(maxlen);
        if (position < maxlen) ++position;
      }
      continue;
    }
    switch (key) {
      case kMenuBackspace:
        if (position > 1) {
          --position;
          text.Erase(static_cast<size_t>(position - 1));
          text.Append(' ');
        }
        break;
      case kMenuDelete:
        if (maxlen > 0) {
          text.Erase(static_cast<size_t>(position - 1));
          text.Append(' ');
        }
        break;
      case kMenuHome:
        position = 1;
        break;
      case kMenuEnd: {
        size_t space = text.Find(" ");
        position = space != 0 ? static_cast<int>(space) : maxlen;
        break;
      }
      case kMenuRight:
        if (position < maxlen) ++position;
        break;
      case kMenuLeft:
        if (position > 1) --position;
        break;
      case kMenuEnter:
      case kMenuEsc:
        finished = true;
        break;
      default:
        ErrorBeep();
        break;
    }
  }
  Beep();
  buffer = text;
  CurrentAttribute = saved_attribute;
}

}  // namespace tomeloom
