#include "platform/console.h"

#include <gtest/gtest.h>

#include "platform/keys.h"
#include "platform/program_ended.h"
#include "platform/script_host.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

TEST(ConsoleWrite, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
  StartScripted({});
  CurrentAttribute = 0x17;
  MoveCursor(79, 25);
  ConsoleWrite(std::string_view("abc"));
  // "ab" ended row 25, which scrolled up one row; "c" starts the new row 25.
  EXPECT_EQ(RowText(24, 79, 80), "ab");
  EXPECT_EQ(RowText(25, 1, 2), "c ");
  EXPECT_EQ(CellAttributeAt(1, 25), 0x17);
  EXPECT_EQ(CellAttributeAt(2, 25), 0x17);  // the new row is blank in CurrentAttribute
  EXPECT_EQ(CursorColumn(), 2);
  EXPECT_EQ(CursorRow(), 25);
}

TEST(ConsoleWrite, ActsOnControlCharacters) {
  StartScripted({});
  MoveCursor(5, 3);
  ConsoleWrite(std::string_view("xy\bz\r\nw"));
  EXPECT_EQ(RowText(3, 5, 7), "xz ");
  EXPECT_EQ(RowText(4, 1, 1), "w");
  MoveCursor(1, 10);
  ConsoleWrite(std::string_view("\b\a"));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(ScriptTones().size(), 1u);  // BEL sounds
}

TEST(ConsoleWrite, ClearsToLineEndAndWholeWindow) {
  StartScripted({});
  CurrentAttribute = 0x70;
  MoveCursor(1, 1);
  ConsoleWrite(std::string_view("hello"));
  MoveCursor(3, 1);
  ClearToLineEnd();
  EXPECT_EQ(RowText(1, 1, 5), "he   ");
  EXPECT_TRUE(SpanHasAttribute(1, 3, 80, 0x70));
  EXPECT_EQ(CursorColumn(), 3);
  CurrentAttribute = 0x07;
  ClearWindow();
  EXPECT_TRUE(SpanHasAttribute(1, 1, 80, 0x07));
  EXPECT_EQ(RowText(1, 1, 2), "  ");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
}

TEST(MoveCursor, IgnoresPositionsOutsideTheWindow) {
  StartScripted({});
  MoveCursor(10, 10);
  for (auto [c, r] : {std::pair{0, 5}, {81, 5}, {5, 0}, {5, 26}}) MoveCursor(c, r);
  EXPECT_EQ(CursorColumn(), 10);
  EXPECT_EQ(CursorRow(), 10);
}

TEST(ReadConsoleKey, GivesExtendedKeysInTwoReads) {
  StartScripted({kKeyDown, AsciiKey('a'), kKeyEnter});
  EXPECT_EQ(ReadConsoleKey(), 0);
  EXPECT_EQ(ReadConsoleKey(), 0x50);
  EXPECT_EQ(ReadConsoleKey(), 'a');
  EXPECT_EQ(ReadConsoleKey(), 13);
}

TEST(UnicodeKeys, ComeOnlyToAProgramThatTakesThem) {
  const KeyCode e_acute = ScriptCharacter(U'é');  // code page 437 0x82
  const KeyCode zhe = ScriptCharacter(U'Ж');      // none in code page 437
  const std::vector<KeyCode> typed = {e_acute, zhe, AsciiKey('a'), zhe, kKeyEnter};
  // As on the PC: the code page 437 key, and nothing for Ж.
  StartScripted(typed);
  EXPECT_EQ(BiosReadKey(), 0x0082);
  EXPECT_EQ(BiosReadKey(), AsciiKey('a'));
  EXPECT_EQ(BiosReadKey(), kKeyEnter);
  EXPECT_EQ(KeyCharacter(), 0u);

  StartScripted(typed);
  AcceptUnicodeKeys(true);
  EXPECT_EQ(BiosReadKey(), kKeyUnicode);
  EXPECT_EQ(KeyCharacter(), U'é');
  EXPECT_EQ(BiosReadKey(), kKeyUnicode);
  EXPECT_EQ(KeyCharacter(), U'Ж');
  EXPECT_EQ(BiosReadKey(), AsciiKey('a'));  // ASCII keys stay as they are
  EXPECT_EQ(KeyCharacter(), U'Ж');
  // Keys already typed follow the setting when they are taken.
  AcceptUnicodeKeys(false);
  EXPECT_EQ(BiosReadKey(), kKeyEnter);

  // A peek sees the key as the program will take it; start-up turns it off.
  StartScripted({});
  LoadScript({zhe, kKeyEsc}, /*typed_ahead=*/true);
  KeyCode waiting = 0;
  ASSERT_TRUE(BiosPeekKey(&waiting));
  EXPECT_EQ(waiting, kKeyEsc);
  StartScripted({});
  LoadScript({zhe}, /*typed_ahead=*/true);
  AcceptUnicodeKeys(true);
  ASSERT_TRUE(BiosPeekKey(&waiting));
  EXPECT_EQ(waiting, kKeyUnicode);
  EXPECT_EQ(ReadConsoleKey(), 0);
  EXPECT_EQ(ReadConsoleKey(), 0xFE);
  EXPECT_EQ(KeyCharacter(), U'Ж');
}

TEST(CtrlBreak, EndsTheProgramAtTheNextCharacterRead) {
  StartScripted({kScriptBreak, AsciiKey('a')});
  EXPECT_EQ(ReadConsoleKey(), 3);
  try {
    ReadConsoleKey();
    FAIL() << "the read after Ctrl-Break must end the program";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.exit_code, 255);
    EXPECT_EQ(ended.final_line, "^C");
  }
}

TEST(CtrlBreak, ReadsAsZeroThroughTheBiosAndEndsAtTheNextWrite) {
  StartScripted({kScriptBreak, kKeyEsc});
  EXPECT_EQ(BiosReadKey(), 0);
  EXPECT_EQ(BiosReadKey(), kKeyEsc);  // BIOS reads do not act on it
  MoveCursor(1, 5);
  try {
    ConsoleWrite(std::string_view("x"));
    FAIL() << "the write after Ctrl-Break must end the program";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.exit_code, 255);
  }
  EXPECT_EQ(RowText(5, 1, 2), "^C");
}

TEST(Console, PresentsOnlyWhenAReadWouldBlock) {
  StartScripted({});
  LoadScript({AsciiKey('a'), AsciiKey('b'), AsciiKey('c')}, /*typed_ahead=*/true);
  EXPECT_TRUE(BiosKeyAvailable());
  ReadConsoleKey();
  ReadConsoleKey();
  ReadConsoleKey();
  EXPECT_EQ(ScriptPresents(), 0);  // the keys were waiting: no frame in between
  EXPECT_THROW(ReadConsoleKey(), ProgramEnded);
  EXPECT_EQ(ScriptPresents(), 1);
}

TEST(Console, StartUpNormalisesTheVideoMode) {
  for (auto [given, kept] : {std::pair<uint8_t, uint8_t>{3, 3}, {7, 7}, {0, 0}, {0x13, 3}}) {
    StartConsole(ScriptHost(), given);
    EXPECT_EQ(QueryVideoMode(), kept);
  }
  EXPECT_FALSE(RetraceSync);
  EXPECT_EQ(CurrentAttribute, 0x07);
}

// The console's own scroll (a line feed on the bottom row) is told to the
// host like region scrolling, once.
TEST(Console, TellsTheHostOfItsOwnScroll) {
  StartConsole(kMoveKeeper);
  MoveCursor(1, 25);
  ConsoleWrite(std::string_view("a\r\nb\r\n"));
  PresentConsole();
  EXPECT_EQ(ToldMoves(), (std::vector<RowScroll>{{0, 0, 79, 24, -2}}));
  PresentConsole();
  EXPECT_TRUE(ToldMoves().empty());
}

TEST(Console, TakesAnotherSizeAtStartUp) {
  StartConsole(kMoveKeeper, 3, 132, 43);
  EXPECT_EQ(ScreenColumns(), 132);
  EXPECT_EQ(ScreenRows(), 43);
  EXPECT_EQ(BiosColumnCount, 132);
  EXPECT_EQ(ConsoleWindow.right, 131);
  EXPECT_EQ(ConsoleWindow.bottom, 42);
  // The last cell of the screen, then a wrap that scrolls it.
  MoveCursor(131, 43);
  ConsoleWrite(std::string_view("xyz"));
  EXPECT_EQ(VideoCells[41 * 132 + 130].byte(), 'x');
  EXPECT_EQ(VideoCells[41 * 132 + 131].byte(), 'y');
  EXPECT_EQ(VideoCells[42 * 132].byte(), 'z');
  SetCursorPosition(42, 131);
  EXPECT_EQ(CursorColumn(), 132);
  SetCursorPosition(43, 0);  // past the last row: ignored
  EXPECT_EQ(CursorRow(), 43);
  PresentConsole();
  EXPECT_EQ(ToldMoves(), (std::vector<RowScroll>{{0, 0, 131, 42, -1}}));
  // Beyond the largest screen is the largest.
  StartConsole(kMoveKeeper, 3, 5000, 0);
  EXPECT_EQ(ScreenColumns(), kMaxScreenColumns);
  EXPECT_EQ(ScreenRows(), 1);
  StartConsole(ScriptHost());
  EXPECT_EQ(ScreenColumns(), 80);
}

// A host's resize reaches the program as a key; the keys before it still
// meet the old screen, and two resizes before a read are one.
TEST(Console, TakesAHostsResizeWhenItsKeyIsRead) {
  StartScripted({});
  LoadScript({kKeyDown, kKeyUp, kKeyEnter}, true);
  ResizeAtScriptKey(1, 120, 40);
  ResizeAtScriptKey(2, 40, 10);
  MoveCursor(70, 20);
  CurrentAttribute = 0x1E;
  ASSERT_TRUE(BiosKeyAvailable());
  EXPECT_EQ(BiosReadKey(), kKeyDown);
  EXPECT_EQ(ScreenColumns(), 80);
  EXPECT_EQ(BiosReadKey(), kKeyResize);
  EXPECT_EQ(ScreenColumns(), 40);
  EXPECT_EQ(ScreenRows(), 10);
  EXPECT_EQ(BiosColumnCount, 40);
  EXPECT_EQ(ConsoleWindow.right, 39);
  EXPECT_EQ(ConsoleWindow.bottom, 9);
  EXPECT_EQ(CursorColumn(), 1);  // it lay beyond the new screen
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CurrentAttribute, 0x1E);
  EXPECT_EQ(PcWord(VideoCells[40 * 10 - 1]), 0x0720u);
  EXPECT_EQ(BiosReadKey(), kKeyUp);
  EXPECT_EQ(BiosReadKey(), kKeyEnter);
  EXPECT_FALSE(BiosKeyAvailable());
}

}  // namespace
}  // namespace tomeloom
