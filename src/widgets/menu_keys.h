// Key presses as one-byte MenuKeys, the click and the error beep, and the
// cursor on and off.
#pragma once

#include "platform/keys.h"
#include "platform/types.h"

namespace tomeloom {

constexpr MenuKey kMenuRight = 4;
constexpr MenuKey kMenuUp = 5;
constexpr MenuKey kMenuHome = 6;
constexpr MenuKey kMenuEnd = 7;
constexpr MenuKey kMenuBackspace = 8;
constexpr MenuKey kMenuEnter = 13;
constexpr MenuKey kMenuLeft = 19;
constexpr MenuKey kMenuDown = 24;
constexpr MenuKey kMenuDelete = 25;
constexpr MenuKey kMenuEsc = 27;

// Waits for a key: a plain key gives its character, an extended key its
// control code from the table, or 0 when the table lacks it.
MenuKey ReadMenuKey();
// The same, and *scan_code gets an extended key's scan code (0 for a plain
// key), for a widget that knows more keys than the table.
MenuKey ReadMenuKey(uint8_t* scan_code);

// The scan code that ReadMenuKey gives for a character beyond ASCII, for a
// widget that has asked for Unicode keys (AcceptUnicodeKeys); KeyCharacter()
// says which character.
constexpr uint8_t kScanUnicode = kKeyUnicode >> 8;

// 200 Hz for 5 ms: a click.
void Beep();
// The click of a key that is refused, and the terminal's bell with it: the
// click alone cannot be heard on a terminal. A pending Ctrl-Break, which
// reads as a key that nothing takes, rings no bell.
void ErrorBeep();

void CursorOff();  // shape 0x20, 0x20
void CursorOn();   // lines 12 to 14

}  // namespace tomeloom
