/*
 * Turns console key presses into one-byte codes, and makes the sounds and cursor shapes the
 * widgets use. ReadMenuKey passes a plain character through unchanged and looks an extended key's
 * scan code up in kExtendedKeys. Beep holds the caller until its tone ends, and ErrorBeep builds
 * on it.
 */
#include "widgets/menu_keys.h"

#include "platform/console.h"

namespace tomeloom {
namespace {

struct ExtendedKey {
  uint8_t scan_code;
  MenuKey menu_key;
};

const ExtendedKey kExtendedKeys[] = {
    {0x47, kMenuHome},   // Home
    {0x4F, kMenuEnd},    // End
    {0x2D, kMenuEsc},    // Alt+X
    {0x3B, 16},          // F1
    {0x68, 61},          // Alt+F1: "="
    {0x3C, 23},          // F2
    {0x3D, 1},           // F3
    {0x3F, 29},          // F5
    {0x48, kMenuUp},     // Up
    {0x4B, kMenuLeft},   // Left
    {0x4D, kMenuRight},  // Right
    {0x50, kMenuDown},   // Down
    {0x52, 14},          // Ins
    {0x53, kMenuDelete}, // Del
    {0x08, kMenuBackspace},
};

}  // namespace

MenuKey ReadMenuKey() {
  uint8_t scan_code;
  return ReadMenuKey(&scan_code);
}

MenuKey ReadMenuKey(uint8_t* scan_code) {
  *scan_code = 0;
  uint8_t character = ReadConsoleKey();
  // A 0 announces an extended key whose scan code comes next; left unread, that byte would pass
  // for a plain key on the next call.
  if (character != 0) return character;
  *scan_code = ReadConsoleKey();
  for (const ExtendedKey& key : kExtendedKeys) {
    if (key.scan_code == *scan_code) return key.menu_key;
  }
  return 0;
}

void Beep() {
  StartTone(200);
  WaitMilliseconds(5);
  StopTone();
}

void ErrorBeep() {
  Beep();
  if (!BreakPending()) SoundBell();
}

void CursorOff() { SetCursorShape(0x20, 0x20); }

void CursorOn() { SetCursorShape(12, 14); }

}  // namespace tomeloom
