/*
 * Checks how ReadMenuKey turns console keys into one-byte menu keys, and what the two beeps and
 * the cursor switches do to the scripted console. Every check starts with StartScripted, since
 * tones, bells, clock and cursor are shared state read back after the call.
 */
#include "widgets/menu_keys.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/keys.h"
#include "platform/script_host.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

TEST(ReadMenuKey, TranslatesKeysToMenuKeys) {
  struct Case {
    const char* name;
    KeyCode key;
    MenuKey expected;
  };
  // Keys with a shared meaning get one value, 0 stands for a key that menus do not know, and plain
  // characters keep their own code.
  const Case cases[] = {
      {"Down", kKeyDown, 24},      {"Ctrl+X acts as Down", kKeyCtrlX, 24},
      {"Up", kKeyUp, 5},           {"Ctrl+E acts as Up", kKeyCtrlE, 5},
      {"Left", kKeyLeft, 19},      {"Right", kKeyRight, 4},
      {"Home", kKeyHome, 6},       {"End", kKeyEnd, 7},
      {"Del", kKeyDel, 25},        {"Ins", kKeyIns, 14},
      {"F1", kKeyF1, 16},          {"F2", kKeyF2, 23},
      {"F3", kKeyF3, 1},           {"F5", kKeyF5, 29},
      {"F4 is unknown", kKeyF4, 0}, {"PgDn is unknown", kKeyPgDn, 0},
      {"Alt+X is Esc", kKeyAltX, 27}, {"Alt+F1 is =", kKeyAltF1, 61},
      {"Enter", kKeyEnter, 13},    {"Esc", kKeyEsc, 27},
      {"Backspace", kKeyBackspace, 8}, {"Tab", kKeyTab, 9},
      {"a letter", AsciiKey('a'), 'a'}, {"a code page 437 letter", 0x0082, 0x82},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartScripted({c.key});
    EXPECT_EQ(ReadMenuKey(), c.expected);
  }
}

TEST(Beep, IsAShortClick) {
  StartScripted({});
  Beep();
  EXPECT_EQ(ScriptTones(), std::vector<unsigned>{200});
  EXPECT_EQ(ScriptClock(), 5u);
  EXPECT_EQ(ScriptBells(), 0);
}

TEST(ErrorBeep, ClicksAndRingsTheBellUnlessABreakIsPending) {
  StartScripted({});
  ErrorBeep();
  EXPECT_EQ(ScriptTones(), std::vector<unsigned>{200});
  EXPECT_EQ(ScriptBells(), 1);
  // Ctrl-Break reads as a key that nothing takes, and ends the program at
  // the next read: it is refused by no one.
  StartScripted({kScriptBreak});
  // Reading the break comes before ErrorBeep because it is what leaves the break pending; the
  // click still sounds.
  EXPECT_EQ(ReadMenuKey(), 3);
  ErrorBeep();
  EXPECT_EQ(ScriptTones(), std::vector<unsigned>{200});
  EXPECT_EQ(ScriptBells(), 0);
}

TEST(Cursor, OffAndOnSetTheShape) {
  StartScripted({});
  CursorOff();
  EXPECT_FALSE(CursorVisible());
  // Bit 5 of the cursor's start line hides it on PC text screens.
  EXPECT_EQ(CursorTopLine(), 0x20);
  CursorOn();
  EXPECT_TRUE(CursorVisible());
  EXPECT_EQ(CursorTopLine(), 12);
  EXPECT_EQ(CursorBottomLine(), 14);
}

}  // namespace
}  // namespace tomeloom
