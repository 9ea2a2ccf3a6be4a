/*
 * Checks that start-up drops keys already waiting, that a key code is read whole where
 * ReadConsoleKey splits it, and that the cursor gets its start shape and place. The console state
 * is shared, so a test starts the console before anything else.
 */
#include "input/key_reader.h"

#include <gtest/gtest.h>

#include "input/cursor_startup.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/script_host.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

TEST(InitKeyboardReader, DiscardsOnlyTheKeysTypedBeforeIt) {
  StartConsole(ScriptHost());
  LoadScript({AsciiKey('a'), AsciiKey('b')}, /*typed_ahead=*/true);
  InitKeyboardReader();
  EXPECT_EQ(ScriptKeysLeft(), 0u);
  AppendScript({kKeyDown, kKeyCtrlPgUp, 0x0082});
  EXPECT_EQ(ReadKeyCode(), kKeyDown);  // whole KeyCodes, in order
  EXPECT_EQ(ReadKeyCode(), kKeyCtrlPgUp);
  EXPECT_EQ(ReadKeyCode(), 0x0082);
}

TEST(ReadKeyCode, LeavesLaterKeysForTheMenuReader) {
  StartScripted({kKeyEsc, kKeyDown, kScriptBreak});
  EXPECT_EQ(ReadKeyCode(), kKeyEsc);
  // An extended key takes two reads here, 0 and then its second code.
  EXPECT_EQ(ReadConsoleKey(), 0);
  EXPECT_EQ(ReadConsoleKey(), 0x50);
  EXPECT_EQ(ReadKeyCode(), 0);  // Ctrl-Break
}

TEST(InitCursorControl, SetsTheStartShapeAndPlace) {
  StartConsole(ScriptHost());
  InitCursorControl();
  EXPECT_EQ(CursorTopLine(), 11);
  EXPECT_EQ(CursorBottomLine(), 13);
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(CursorRow(), 3);
}

}  // namespace
}  // namespace tomeloom
