// The PC's KeyCodes for the keys the program knows.
#pragma once

#include "platform/types.h"

namespace tomeloom {

constexpr KeyCode kKeyEsc = 0x011B;
constexpr KeyCode kKeyEnter = 0x1C0D;
constexpr KeyCode kKeyBackspace = 0x0E08;
constexpr KeyCode kKeyTab = 0x0F09;
constexpr KeyCode kKeyUp = 0x4800;
constexpr KeyCode kKeyDown = 0x5000;
constexpr KeyCode kKeyLeft = 0x4B00;
constexpr KeyCode kKeyRight = 0x4D00;
constexpr KeyCode kKeyHome = 0x4700;
constexpr KeyCode kKeyEnd = 0x4F00;
constexpr KeyCode kKeyPgUp = 0x4900;
constexpr KeyCode kKeyPgDn = 0x5100;
constexpr KeyCode kKeyIns = 0x5200;
constexpr KeyCode kKeyDel = 0x5300;
constexpr KeyCode kKeyCtrlLeft = 0x7300;
constexpr KeyCode kKeyCtrlRight = 0x7400;
constexpr KeyCode kKeyCtrlPgUp = 0x8400;
constexpr KeyCode kKeyCtrlPgDn = 0x7600;
constexpr KeyCode kKeyF1 = 0x3B00;
constexpr KeyCode kKeyF2 = 0x3C00;
constexpr KeyCode kKeyF3 = 0x3D00;
constexpr KeyCode kKeyF4 = 0x3E00;
constexpr KeyCode kKeyF5 = 0x3F00;
constexpr KeyCode kKeyAltX = 0x2D00;
constexpr KeyCode kKeyAltF1 = 0x6800;
constexpr KeyCode kKeyCtrlE = 0x1205;
constexpr KeyCode kKeyCtrlX = 0x2D18;
constexpr KeyCode kKeyCtrlL = 0x260C;
constexpr KeyCode kKeyCtrlZ = 0x2C1A;

// Codes of no PC key, for what a terminal gives beyond the keyboard. The scan
// codes 0xF0 and up are none that a BIOS delivers.
constexpr KeyCode kKeyResize = 0xF000;     // the screen has taken a new size (console.h)
constexpr KeyCode kKeyInputGrew = 0xF100;  // the input being shown has grown
constexpr KeyCode kKeyWheelUp = 0xF200;    // the mouse wheel turned one notch away from the user
constexpr KeyCode kKeyWheelDown = 0xF300;  // ... and towards the user
// A typed character beyond ASCII, for a program that takes Unicode keys
// (AcceptUnicodeKeys); KeyCharacter() says which.
constexpr KeyCode kKeyUnicode = 0xFE00;

// A printable ASCII character with its US-layout scan code.
KeyCode AsciiKey(char character);

}  // namespace tomeloom
