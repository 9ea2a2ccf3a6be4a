/*
 * Runs the key decoder through its two entrances and compares the PC key codes it gives with
 * tables. Feed takes one input at a time, a character, a ready key or silence, and gives at most
 * one key for it; FeedBytes takes raw reads and hands its keys to a callback. Both hold an
 * unfinished sequence from one call to the next, so silence has to follow the last input before
 * the keys are compared. Sequences are learned and a character set is chosen before the bytes go
 * in. Two random streams then check the state after silence, and the last tests cover the key-code
 * and ASCII glyph tables by themselves.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/ascii_glyphs.h"
#include "platform/keys.h"

namespace tomeloom {
namespace {

constexpr KeyCode kBreakMark = 0xFFFF;  // stands for Ctrl-Break in expectations

TerminalInput Char(char32_t c) { return {TerminalInput::kCharacter, c}; }
TerminalInput Key(KeyCode k) { return {TerminalInput::kKey, k}; }
// Silence: the input that makes a held Esc or an open sequence come to an end.
TerminalInput Nothing() { return {TerminalInput::kNothing, 0}; }

// Each byte of text as a typed character.
std::vector<TerminalInput> Chars(std::string_view text) {
  std::vector<TerminalInput> out;
  // The cast keeps a byte above 0x7F from being sign-extended where char is signed: 0xE9 must
  // become U+00E9, not 0xFFFFFFE9.
  for (char c : text) out.push_back(Char(static_cast<uint8_t>(c)));
  return out;
}

// Lets a case put silence or a ready key between stretches of text. The left list is taken by
// value, so appending changes a copy.
std::vector<TerminalInput> operator+(std::vector<TerminalInput> a, const std::vector<TerminalInput>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Feeds the inputs, then nothing until the decoder has closed any sequence,
// as the host does when no more input comes. A character beyond ASCII is
// kept in *characters when given.
std::vector<KeyCode> Decode(const std::vector<TerminalInput>& inputs, std::u32string* characters = nullptr) {
  // A new decoder for each call, so that nothing held by one case reaches the next.
  KeyDecoder decoder;
  std::vector<KeyCode> keys;
  DecodedKey decoded;
  auto take = [&](const TerminalInput& input) {
    // False means that this input gave no key, being held or dropped, so decoded is not read.
    if (!decoder.Feed(input, &decoded)) return;
    keys.push_back(decoded.is_break ? kBreakMark : decoded.key);
    if (characters != nullptr && decoded.character != 0) *characters += decoded.character;
  };
  for (const TerminalInput& input : inputs) take(input);
  while (decoder.Pending()) take(Nothing());
  return keys;
}

struct Case {
  const char* name;
  std::vector<TerminalInput> inputs;
  std::vector<KeyCode> keys;  // 0 for a character that code page 437 lacks
  std::u32string characters = U"";
};

TEST(KeyDecoder, TypedCharactersBecomePcKeys) {
  // A code has the scan code in its high byte and the character in its low byte: 'a' is 0x1E and
  // 0x61, so 0x1E61, and Ctrl+Z is 0x2C1A. Characters outside ASCII have no scan code: U+00E9 is
  // just its code page 437 byte, 0x0082.
  const Case kCases[] = {
      {"printable ASCII with US scan codes", Chars("aZ1 ~"), {0x1E61, 0x2C5A, 0x0231, 0x3920, 0x297E}},
      {"Enter, Tab", Chars("\r\t"), {kKeyEnter, kKeyTab}},
      {"both backspaces", Chars("\x7f\x08"), {kKeyBackspace, kKeyBackspace}},
      {"Ctrl+letters", Chars("\x05\x18\x1a\x01\x0a"), {kKeyCtrlE, kKeyCtrlX, 0x2C1A, 0x1E01, 0x240A}},
      {"Ctrl+@ and Ctrl+]", {Char(0), Char(0x1D)}, {0x0300, 0x1B1D}},
      {"Ctrl+C is Ctrl-Break", Chars("\x03"), {kBreakMark}},
      {"code page 437 letters and graphics", {Char(0xE9), Char(0x2593), Char(0xA0), Char(0x263A)},
       {0x0082, 0x00B2, 0x00FF, 0x0001}, U"é▓\u00A0☺"},
      {"no code page 437 form: the character alone", {Char(0x20AC), Char(0x1F600), Char(0x0416), Char('q')},
       {0, 0, 0, 0x1071}, U"€😀Ж"},
      {"C1 controls: nothing", {Char(0x80), Char(0x9F), Char('q')}, {0x1071}},
      {"a key a learned sequence gave", {Key(kKeyUp), Key(0), Key(kKeyCtrlPgUp)}, {kKeyUp, kKeyCtrlPgUp}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop because Decode appends to it and does not clear it.
    std::u32string characters;
    EXPECT_EQ(Decode(c.inputs, &characters), c.keys);
    EXPECT_EQ(characters, c.characters);
  }
}

TEST(KeyDecoder, EscAloneIsEscAndEscPrefixIsAlt) {
  // Alt codes have a zero low byte, so both cases of a letter give the same code, and Alt+! equals
  // Alt+1, the same key. Some literals are split after \x1b because a hex escape takes in each hex
  // digit that follows: "\x1ba" would be one escape, not ESC and 'a'.
  const Case kCases[] = {
      {"lone Esc", Chars("\x1b"), {kKeyEsc}},
      {"two Esc keys apart", {Char(0x1B), Nothing(), Char(0x1B), Nothing()}, {kKeyEsc, kKeyEsc}},
      {"Alt+X either case", Chars("\x1bx\x1bX"), {kKeyAltX, kKeyAltX}},
      {"Alt+letter is its scan code", Chars("\x1b" "a\x1bq"), {0x1E00, 0x1000}},
      {"Alt+digit row", Chars("\x1b" "1\x1b" "0\x1b=\x1b!"), {0x7800, 0x8100, 0x8300, 0x7800}},
      {"Alt+Esc", Chars("\x1b\x1b"), {0x0100}},
      {"Esc then Ctrl+C is still Ctrl-Break", Chars("\x1b\x03"), {kBreakMark}},
      {"Esc then a recognised key is Alt+key", {Char(0x1B), Key(kKeyUp), Char(0x1B), Key(kKeyF1)}, {0x9800, kKeyAltF1}},
      {"Esc then a key without Alt form: nothing", {Char(0x1B), Key(kKeyEnter), Char('a')}, {0x1E61}},
      {"Esc then a non-ASCII character: nothing", {Char(0x1B), Char(0xE9), Char('a')}, {0x1E61}},
      {"Alt+[ and Alt+O", {Char(0x1B), Char('['), Nothing(), Char(0x1B), Char('O'), Nothing()}, {0x1A00, 0x1800}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.inputs), c.keys);
  }
}

// Sequences that arrive as loose characters when the terminal description
// lacks them.
TEST(KeyDecoder, LooseSequencesBecomeOneKey) {
  // The second parameter is one more than the sum of Shift 1, Alt 2 and Ctrl 4. So 5 is Ctrl, as
  // in "5;5~" for Ctrl+PgUp, and 3 is Alt, as in "1;3P" for Alt+F1. The rxvt forms mark Ctrl by
  // '^' or a small letter after O, and Shift by '$' or a small letter after '['; Shift leaves
  // these keys as they are.
  const Case kCases[] = {
      {"Ctrl+PgUp, Ctrl+PgDn", Chars("\x1b[5;5~\x1b[6;5~"), {kKeyCtrlPgUp, kKeyCtrlPgDn}},
      {"Ctrl+Left, Ctrl+Right", Chars("\x1b[1;5D\x1b[1;5C"), {kKeyCtrlLeft, kKeyCtrlRight}},
      {"Alt+F1", Chars("\x1b[1;3P"), {kKeyAltF1}},
      {"Home and End, all forms", Chars("\x1b[1~\x1b[H\x1bOH\x1b[7~\x1b[4~\x1b[F\x1bOF\x1b[8~"),
       {kKeyHome, kKeyHome, kKeyHome, kKeyHome, kKeyEnd, kKeyEnd, kKeyEnd, kKeyEnd}},
      {"arrows, both modes", Chars("\x1b[A\x1bOB\x1b[D\x1bOC"), {kKeyUp, kKeyDown, kKeyLeft, kKeyRight}},
      {"editing keys", Chars("\x1b[2~\x1b[3~\x1b[5~\x1b[6~"), {kKeyIns, kKeyDel, kKeyPgUp, kKeyPgDn}},
      {"F keys: xterm, VT220, Linux console", Chars("\x1bOP\x1b[15~\x1b[11~\x1b[[A\x1b[[E\x1b[24;5~"),
       {kKeyF1, kKeyF5, kKeyF1, kKeyF1, kKeyF5, 0x8A00}},
      {"rxvt Ctrl and Shift forms", Chars("\x1b[5^\x1bOd\x1b[2$\x1b[a"), {kKeyCtrlPgUp, kKeyCtrlLeft, kKeyIns, kKeyUp}},
      {"old modifier form", Chars("\x1bO5D"), {kKeyCtrlLeft}},
      {"Shift+Tab, keypad Enter and digit", Chars("\x1b[Z\x1bOM\x1bOq"), {0x0F00, kKeyEnter, 0x0231}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.inputs), c.keys);
  }
}

TEST(KeyDecoder, UnknownOrBrokenSequencesAreDroppedWhole) {
  const std::string long_parameter(40, '1');
  // The character after a bad sequence shows where dropping stops: in "\x1b[99~a" the '~' still
  // belongs to the sequence and 'a' is typed. What cuts a sequence short keeps its own meaning, so
  // Ctrl+C still breaks and a new ESC still starts Alt+X.
  const Case kCases[] = {
      {"unknown number", Chars("\x1b[99~a"), {0x1E61}},
      {"terminal reports and focus events", Chars("\x1b[?1;2c\x1b[I\x1b[O\x1b[200~b"), {0x3062}},
      {"too many parameters", Chars("\x1b[1;5;7D"), {}},
      {"overlong parameter", Chars("\x1b[" + long_parameter + "~z"), {0x2C7A}},
      {"cut short by silence", Chars("\x1b[1;") + std::vector<TerminalInput>{Nothing()} + Chars("c"), {0x2E63}},
      {"cut short by a key: the key counts", Chars("\x1b[1") + std::vector<TerminalInput>{Key(kKeyDown)}, {kKeyDown}},
      {"cut short by Ctrl+C", Chars("\x1b[5\x03"), {kBreakMark}},
      {"cut short by Esc: a new sequence", Chars("\x1b[1\x1bx"), {kKeyAltX}},
      {"unknown Linux F key", Chars("\x1b[[Zq"), {0x1071}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.inputs), c.keys);
  }
}

TEST(KeyDecoder, WaitsNotAtAllAfterEscButTheEscapeDelayInsideASequence) {
  KeyDecoder decoder;
  DecodedKey decoded;
  EXPECT_FALSE(decoder.Feed(Char(0x1B), &decoded));
  EXPECT_TRUE(decoder.Pending());
  // The argument is the escape delay. An Esc given to Feed asks for no wait, whereas one held by
  // FeedBytes asks for the whole delay, as a later test checks.
  EXPECT_EQ(decoder.WaitMilliseconds(25), 0);
  EXPECT_FALSE(decoder.Feed(Char('['), &decoded));
  EXPECT_EQ(decoder.WaitMilliseconds(25), 25);
  // Reset gives up the open sequence without producing a key, unlike silence.
  decoder.Reset();
  EXPECT_FALSE(decoder.Pending());
}

// What a fuzzer would look for: no input stream yields KeyCode 0 but with a
// character, and silence always closes an open sequence.
void Check(bool got_key, const DecodedKey& decoded) {
  if (got_key && !decoded.is_break && decoded.character == 0) {
    // A fatal assertion needs a function returning void, and it leaves this function alone: the
    // caller's loop goes on after a failure.
    ASSERT_NE(decoded.key, 0);
  }
}

TEST(KeyDecoder, AnyInputEndsInAKnownState) {
  // A fixed seed gives the same streams on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  // Bytes that start, continue and end sequences, since evenly random code points would seldom get
  // past the first ESC.
  const uint32_t kInteresting[] = {0x1B, '[', 'O', ';', '~', '1', '5', 'A', 'P', 0x03, 0x7F, 0xE9, 0x2593, 0x10FFFF};
  // One decoder serves all the runs, so state left behind by one would disturb the next.
  KeyDecoder decoder;
  DecodedKey decoded;
  for (int run = 0; run < 2000; ++run) {
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) {
      TerminalInput input;
      // Half of the inputs come from the list above, a quarter are random keys, which may be 0,
      // and a quarter are random code points up to 0x10FFFF, surrogates included.
      switch (random() % 4) {
        case 0: input = Key(static_cast<KeyCode>(random())); break;
        case 1: input = Char(random() % 0x110000); break;
        default: input = Char(kInteresting[random() % std::size(kInteresting)]); break;
      }
      Check(decoder.Feed(input, &decoded), decoded);
    }
    // One silence must be enough here, whereas Decode repeats it for as long as something is
    // pending.
    Check(decoder.Feed(Nothing(), &decoded), decoded);
    ASSERT_FALSE(decoder.Pending());
  }
}

// Bytes as they are read: each piece is one read; silence after the pieces
// marked so, and at the end.
struct Piece {
  std::string bytes;
  bool then_silence = false;
};

// A character that code page 437 lacks shows as kKeyUnicode here.
void Collect(const DecodedKey& key, void* context) {
  // A key of 0 without a character stays 0, which lets the random test find it.
  const KeyCode code = key.key == 0 && key.character != 0 ? kKeyUnicode : key.key;
  // The context must be the vector of key codes that was passed along with this callback.
  static_cast<std::vector<KeyCode>*>(context)->push_back(key.is_break ? kBreakMark : code);
}

// The caller's decoder is used, so sequences or a character set can be set up first. Pieces not
// marked for silence follow each other directly, and what one leaves unfinished is completed by
// the next.
std::vector<KeyCode> DecodeReads(KeyDecoder& decoder, const std::vector<Piece>& pieces) {
  std::vector<KeyCode> keys;
  for (const Piece& piece : pieces) {
    decoder.FeedBytes(reinterpret_cast<const uint8_t*>(piece.bytes.data()), piece.bytes.size(), Collect, &keys);
    if (piece.then_silence) decoder.FeedSilence(Collect, &keys);
  }
  decoder.FeedSilence(Collect, &keys);
  // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
  EXPECT_FALSE(decoder.Pending());
  return keys;
}

// What a terminal description teaches, with a pair of which one begins the
// other, as some descriptions have.
void Teach(KeyDecoder& decoder) {
  decoder.Learn("\x1bOw", kKeyHome);  // the keypad's corner, which the syntax alone takes for 7
  decoder.Learn("\x1bOA", kKeyUp);
  decoder.Learn("\x1b[A", kKeyUp);
  decoder.Learn("\x1b[1;5D", kKeyCtrlLeft);
  // After ESC [ Q the decoder cannot tell yet which of the two this is. A '5' makes it F5; silence
  // or another byte settles it as F2, and that byte is then read as a key of its own.
  decoder.Learn("\x1b[Q", kKeyF2);
  decoder.Learn("\x1b[Q5", kKeyF5);
}

struct ReadCase {
  const char* name;
  std::vector<Piece> pieces;
  std::vector<KeyCode> keys;
};

TEST(KeyDecoder, BytesBecomeKeysWhateverTheReadsCutThem) {
  // The split UTF-8 case joins C3 with A9 and E2 96 with 93, giving U+00E9 and U+2593. The broken
  // forms are a lead byte followed by a letter, a surrogate (ED A0 80), an overlong form (C0 AF),
  // a stray 80, and F4 90 80 80, which lies past U+10FFFF. The letters next to them must survive.
  const ReadCase kCases[] = {
      {"a learned sequence in one read", {{"\x1bOw"}}, {kKeyHome}},
      {"the same byte by byte", {{"\x1b"}, {"O"}, {"w"}}, {kKeyHome}},
      {"a burst of keys in one read", {{"\x1b[Aa\x1b[1;5D\r"}}, {kKeyUp, 0x1E61, kKeyCtrlLeft, kKeyEnter}},
      {"a lone Esc, once silence follows", {{"\x1b", true}, {"a"}}, {kKeyEsc, 0x1E61}},
      {"Alt+X", {{"\x1bx"}}, {kKeyAltX}},
      {"Alt+Esc", {{"\x1b\x1b"}}, {0x0100}},
      {"a stray ESC before a key gives its Alt form", {{"\x1b\x1b[A"}}, {0x9800}},
      {"a sequence nobody taught, by its syntax", {{"\x1b[5;5~\x1b[[A"}}, {kKeyCtrlPgUp, kKeyF1}},
      {"a learned sequence broken off", {{"\x1b[1;5x"}, {"\x1bO\x03"}}, {kBreakMark}},
      {"one that begins another, then silence", {{"\x1b[Q", true}}, {kKeyF2}},
      {"the longer one", {{"\x1b[Q5"}}, {kKeyF5}},
      {"the shorter one, then a key", {{"\x1b[Qa"}}, {kKeyF2, 0x1E61}},
      {"UTF-8 split between reads", {{"\xc3"}, {"\xa9\xe2\x96"}, {"\x93"}}, {0x0082, 0x00B2}},
      {"broken UTF-8 is dropped", {{"\xc3" "a\xed\xa0\x80\xc0\xaf\x80" "b"}}, {0x1E61, 0x3062}},
      {"four bytes split between reads", {{"\xf0\x9f"}, {"\x98\x80\xf4\x90\x80\x80" "a"}}, {kKeyUnicode, 0x1E61}},
      {"an ESC ends a character cut short", {{"\xe2\x96\x1bx"}}, {kKeyAltX}},
  };
  for (const ReadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    Teach(decoder);
    EXPECT_EQ(DecodeReads(decoder, c.pieces), c.keys);
  }
  // Untaught, the keypad's corner is its digit.
  KeyDecoder untaught;
  // In the keypad's application mode the digits 0 to 9 are sent as 'p' to 'y', so 'w' is 7.
  EXPECT_EQ(DecodeReads(untaught, {{"\x1bOw"}}), std::vector<KeyCode>{AsciiKey('7')});
}

TEST(KeyDecoder, MouseReportsGiveTheWheelAndNothingElse) {
  // In the SGR form the first number is the button: 64 is the wheel away and 65 towards, plus 4
  // for Shift and 16 for Ctrl, so 69 is 65 + 4 and 80 is 64 + 16. The old form has three bytes
  // after ESC [ M, each 32 more than its value: '`' is 96, so 64. These bytes are taken by count,
  // which is why two ESC bytes as a position give no Esc key.
  const ReadCase kCases[] = {
      {"SGR wheel away and towards", {{"\x1b[<64;10;5M\x1b[<65;200;60M"}}, {kKeyWheelUp, kKeyWheelDown}},
      {"SGR wheel with Ctrl or Shift held", {{"\x1b[<80;1;1M\x1b[<69;1;1M"}}, {kKeyWheelUp, kKeyWheelDown}},
      {"SGR button press, release, drag, sideways wheel", {{"\x1b[<0;3;4M\x1b[<0;3;4m\x1b[<32;5;4M\x1b[<66;1;1M"}}, {}},
      {"SGR split between reads", {{"\x1b[<6"}, {"5;1;1"}, {"M"}}, {kKeyWheelDown}},
      {"a key right after a report", {{"\x1b[<64;1;1Mq"}}, {kKeyWheelUp, 0x1071}},
      {"old form, positions past 95 as raw bytes", {{"\x1b[M`\xff\xc3" "a"}}, {kKeyWheelUp, 0x1E61}},
      {"old form, a button press", {{"\x1b[M #!\x1b[Ma!!"}}, {kKeyWheelDown}},
      {"old form split between reads", {{"\x1b[M"}, {"a"}, {"\x1b\x1b"}}, {kKeyWheelDown}},
      {"old form cut short is dropped", {{"\x1b[M`", true}, {"q"}}, {0x1071}},
      // A '[' after "<" ends the report: it is no Linux console F-key there.
      {"a report ended by '[' at once", {{"\x1b[<[q"}}, {0x1071}},
  };
  for (const ReadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    KeyDecoder taught;
    Teach(taught);
    EXPECT_EQ(DecodeReads(taught, c.pieces), c.keys);
    // Mouse reports must work the same whether or not sequences have been learned.
    KeyDecoder untaught;
    EXPECT_EQ(DecodeReads(untaught, c.pieces), c.keys);
  }
}

TEST(KeyDecoder, WaitsTheEscapeDelayWhileBytesAreHeld) {
  KeyDecoder decoder;
  Teach(decoder);
  std::vector<KeyCode> keys;
  const uint8_t esc = 0x1B;
  decoder.FeedBytes(&esc, 1, Collect, &keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(decoder.WaitMilliseconds(25), 25);
  // Only silence shows that the ESC was a key and not the start of a sequence.
  decoder.FeedSilence(Collect, &keys);
  EXPECT_EQ(keys, std::vector<KeyCode>{kKeyEsc});
  EXPECT_FALSE(decoder.Pending());
}

TEST(KeyDecoder, LearnsOnlyEscSequencesThatFitAndKeepsTheFirst) {
  KeyDecoder decoder;
  // Refused in turn: a sequence that does not start with ESC, ESC alone, which would hide the Esc
  // key, and one of 18 bytes, too long to keep.
  EXPECT_FALSE(decoder.Learn("x", kKeyUp));
  EXPECT_FALSE(decoder.Learn("\x1b", kKeyUp));
  EXPECT_FALSE(decoder.Learn("\x1b[1;5;6;7;8;9;1;2~", kKeyUp));
  EXPECT_TRUE(decoder.Learn("\x1bOP", kKeyF1));
  EXPECT_FALSE(decoder.Learn("\x1bOP", kKeyF4));
  EXPECT_EQ(DecodeReads(decoder, {{"\x1bOP"}}), std::vector<KeyCode>{kKeyF1});
  // Starts at 1 for the F1 sequence above. The loop offers twice as many different sequences as
  // there is room for, and Learn returns false once the table is full.
  int taught = 1;
  for (int i = 0; i < 2 * KeyDecoder::kMaxLearned; ++i) taught += decoder.Learn("\x1b[" + std::to_string(i) + "z", 0x1234);
  EXPECT_EQ(taught, KeyDecoder::kMaxLearned);
}

// Character sets other than UTF-8, as the host's iconv gives them: ISO 8859-1,
// and one whose characters are a lead byte 0x81 to 0xFE and a second byte
// 0x40 to 0xFE, ASCII's range included (as in Big5).
int Latin1(const uint8_t* bytes, int, char32_t* character) {
  *character = bytes[0];
  // The result is the number of bytes used; here a byte's value is already its code point.
  return 1;
}

// Returns the bytes used, 0 when the character needs more bytes, or -1 when no character starts
// here.
int TwoByteSet(const uint8_t* bytes, int count, char32_t* character) {
  if (bytes[0] < 0x80) {
    *character = bytes[0];
    return 1;
  }
  if (bytes[0] == 0x80 || bytes[0] == 0xFF) return -1;
  // Comes after the check of the lead byte, so a bad one is refused without waiting, and before
  // bytes[1] is read.
  if (count < 2) return 0;
  // On -1 the decoder drops the lead byte alone: in 81 10 the 10 is read again and becomes Ctrl+P,
  // 0x1910.
  if (bytes[1] < 0x40 || bytes[1] == 0xFF) return -1;
  *character = 0x4E00 + (bytes[0] - 0x81) * 191 + (bytes[1] - 0x40);
  // There are 191 second bytes, 0x40 to 0xFE, for each lead byte: 81 40 gives U+4E00 and 81 5C
  // gives U+4E1C.
  return 2;
}

TEST(KeyDecoder, OtherCharacterSetsGoThroughTheirDecoder) {
  struct SetCase {
    const char* name;
    KeyDecoder::CharsetDecoder decode;
    std::vector<Piece> pieces;
    std::vector<KeyCode> keys;
  };
  // A second byte such as 5C or 71 would be a backslash or 'q' by itself, and must not be typed as
  // one. Once silence has dropped a held 81, though, the next 40 is a plain '@'.
  const SetCase kCases[] = {
      {"ISO 8859-1: a byte a character", Latin1, {{"\xe9\xc4\xa4"}}, {0x0082, 0x008E, kKeyUnicode}},
      {"split between reads", TwoByteSet, {{"\x81"}, {"\x40" "a"}}, {kKeyUnicode, 0x1E61}},
      {"a second byte in ASCII's range is no key", TwoByteSet, {{"\x81\x5c\x81\x71"}}, {kKeyUnicode, kKeyUnicode}},
      {"a byte that begins none is dropped", TwoByteSet, {{"\x80" "a\x81\x10" "b"}}, {0x1E61, 0x1910, 0x3062}},
      {"ESC ends a character cut short", TwoByteSet, {{"\x81\x1bx"}}, {kKeyAltX}},
      {"silence ends it too", TwoByteSet, {{"\x81", true}, {"\x40"}}, {AsciiKey('@')}},
  };
  for (const SetCase& c : kCases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    decoder.SetCharset(c.decode);
    EXPECT_EQ(DecodeReads(decoder, c.pieces), c.keys);
  }
}

TEST(KeyDecoder, AnyBytesEndInAKnownState) {
  std::mt19937 random(54321);
  const char kInteresting[] = "\x1b[O;~15AP<Mm\x03\x7f\xc3\xa9\xe2\x96\x93\x81\xff";
  KeyDecoder decoder;
  Teach(decoder);
  // Each run ends in silence, so no half-read character is held when the character set changes.
  for (int run = 0; run < 4000; ++run) {
    // UTF-8, then another character set, by turns.
    decoder.SetCharset(run % 2 == 0 ? nullptr : TwoByteSet);
    std::vector<KeyCode> keys;
    const int reads = static_cast<int>(random() % 4);
    for (int r = 0; r < reads; ++r) {
      std::string bytes;
      for (int i = static_cast<int>(random() % 8); i > 0; --i) {
        // The last byte of the array is the literal's closing zero, hence the - 1. A third of the
        // bytes are fully random.
        bytes += random() % 3 == 0 ? static_cast<char>(random()) : kInteresting[random() % (sizeof kInteresting - 1)];
      }
      decoder.FeedBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), Collect, &keys);
    }
    decoder.FeedSilence(Collect, &keys);
    ASSERT_FALSE(decoder.Pending());
    // Collect has turned breaks and characters without a PC code into marks that are not 0, so a 0
    // here is a key that means nothing.
    for (KeyCode key : keys) ASSERT_NE(key, 0);
  }
}

TEST(ModifiedKey, GivesThePcCodeOfEachForm) {
  EXPECT_EQ(ModifiedKey(PcKey::kPgUp, kModCtrl), kKeyCtrlPgUp);
  EXPECT_EQ(ModifiedKey(PcKey::kLeft, kModCtrl | kModAlt), kKeyCtrlLeft);  // Ctrl wins
  EXPECT_EQ(ModifiedKey(PcKey::kF1, kModAlt), kKeyAltF1);
  // Shift has codes of its own for the F keys, but Home with Shift stays plain Home.
  EXPECT_EQ(ModifiedKey(PcKey::kF1, kModShift), 0x5400);
  EXPECT_EQ(ModifiedKey(PcKey::kHome, kModShift), kKeyHome);
  EXPECT_EQ(AltForm(0x4400), 0x7100);  // F10
  // 0 means that there is no Alt form, which is why Esc followed by Enter gives no key.
  EXPECT_EQ(AltForm(kKeyEnter), 0);
}

TEST(AsciiGlyph, KeepsFramesShadesAndTextReadable) {
  // An int, because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int b = 0; b < 256; ++b) {
    char c = AsciiGlyph(static_cast<uint8_t>(b));
    EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << "byte " << b;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(c, b);
    }
  }
  const std::string frame = {AsciiGlyph(0xDA), AsciiGlyph(0xC4), AsciiGlyph(0xBF), AsciiGlyph(0xB3),
                             AsciiGlyph(0xC9), AsciiGlyph(0xCD), AsciiGlyph(0xBA), AsciiGlyph(0xD9)};
  // Single and double verticals both become '|', while the double horizontal keeps a look of its
  // own, '='.
  EXPECT_EQ(frame, "+-+|+=|+");
  EXPECT_EQ(AsciiGlyph(0xB2), '#');  // the title screen's shade
  EXPECT_EQ(AsciiGlyph(0x82), 'e');  // é
  EXPECT_EQ(AsciiGlyph(0xFF), ' ');
  EXPECT_EQ(AsciiGlyph(0x00), ' ');
}

}  // namespace
}  // namespace tomeloom
