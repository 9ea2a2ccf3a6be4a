#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/ascii_glyphs.h"
#include "platform/keys.h"

namespace tomeloom {
namespace {

// The decoder reports Ctrl-Break by the is_break flag and not by a code. This value lets a list of
// expected keys show where the break came.
constexpr KeyCode kBreakMark = 0xFFFF;  // stands for Ctrl-Break in expectations

TerminalInput Char(char32_t c) { return {TerminalInput::kCharacter, c}; }
TerminalInput Key(KeyCode k) { return {TerminalInput::kKey, k}; }
TerminalInput Nothing() { return {TerminalInput::kNothing, 0}; }

// Each byte of text as a typed character.
std::vector<TerminalInput> Chars(std::string_view text) {
  std::vector<TerminalInput> out;
  // Through uint8_t, because a signed char of 0x80 or more would widen to a huge code point.
  for (char c : text) out.push_back(Char(static_cast<uint8_t>(c)));
  return out;
}

std::vector<TerminalInput> operator+(std::vector<TerminalInput> a, const std::vector<TerminalInput>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Feeds the inputs, then nothing until the decoder has closed any sequence,
// as the host does when no more input comes.
std::vector<KeyCode> Decode(const std::vector<TerminalInput>& inputs) {
  KeyDecoder decoder;
  std::vector<KeyCode> keys;
  DecodedKey decoded;
  auto take = [&](const TerminalInput& input) {
    // Feed returns true when this input completed a key, so one input gives at most one key. The
    // flag is looked at first, as the key has no meaning for a break.
    if (decoder.Feed(input, &decoded)) keys.push_back(decoded.is_break ? kBreakMark : decoded.key);
  };
  for (const TerminalInput& input : inputs) take(input);
  while (decoder.Pending()) take(Nothing());
  return keys;
}

// Input that is dropped leaves no entry in keys. Many cases therefore end in a plain letter, which
// shows that the decoder has recovered and lost nothing after the dropped part.
struct Case {
  const char* name;
  std::vector<TerminalInput> inputs;
  std::vector<KeyCode> keys;
};

TEST(KeyDecoder, TypedCharactersBecomePcKeys) {
  // A carriage return is Enter, but 0x0A is Ctrl+J, 0x240A. Characters outside ASCII become their
  // code page 437 byte with scan code 0: U+00E9 gives 0x0082. Those without such a byte, and a
  // recognised key of 0, give nothing.
  const Case kCases[] = {
      {"printable ASCII with US scan codes", Chars("aZ1 ~"), {0x1E61, 0x2C5A, 0x0231, 0x3920, 0x297E}},
      {"Enter, Tab", Chars("\r\t"), {kKeyEnter, kKeyTab}},
      {"both backspaces", Chars("\x7f\x08"), {kKeyBackspace, kKeyBackspace}},
      {"Ctrl+letters", Chars("\x05\x18\x1a\x01\x0a"), {kKeyCtrlE, kKeyCtrlX, 0x2C1A, 0x1E01, 0x240A}},
      {"Ctrl+@ and Ctrl+]", {Char(0), Char(0x1D)}, {0x0300, 0x1B1D}},
      {"Ctrl+C is Ctrl-Break", Chars("\x03"), {kBreakMark}},
      {"code page 437 letters and graphics", {Char(0xE9), Char(0x2593), Char(0xA0), Char(0x263A)},
       {0x0082, 0x00B2, 0x00FF, 0x0001}},
      {"no code page 437 form: nothing", {Char(0x20AC), Char(0x80), Char(0x1F600), Char('q')}, {0x1071}},
      {"a key the library recognised", {Key(kKeyUp), Key(0), Key(kKeyCtrlPgUp)}, {kKeyUp, kKeyCtrlPgUp}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.inputs), c.keys);
  }
}

TEST(KeyDecoder, EscAloneIsEscAndEscPrefixIsAlt) {
  // What follows Esc decides: silence makes it Esc, a key with an Alt form makes Alt+key, and a
  // key without one is swallowed along with the Esc. '!' gives 0x7800 like '1', because both sit
  // on the same key. '[' and 'O' may also open a sequence, so they count as Alt+key only once
  // silence follows.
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
  // The modifier number is one more than the sum of Shift 1, Alt 2 and Ctrl 4, so 5 is Ctrl and 3
  // is Alt: "[1;5D" is Ctrl+Left. Shift forms without a PC code of their own fall back to the
  // plain key, as "[2$" does to Ins. The final character closes a sequence, so the next can follow
  // with no silence between.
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
  // Far longer than a real parameter. The decoder has to go on swallowing digits up to the '~', or
  // the rest would come out as typed ones.
  const std::string long_parameter(40, '1');
  // A sequence is dropped to its final character, so none of its bytes turn up as typed keys. When
  // something else cuts it short, the interrupter keeps its own meaning: a recognised key is not
  // turned into its Alt form, and an Esc starts afresh, so "[1", Esc, 'x' gives Alt+X.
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
  // The argument is the escape delay. After a bare Esc the wait is 0, so the Esc key answers at
  // once if no more input is there; inside a sequence the whole delay is granted.
  EXPECT_EQ(decoder.WaitMilliseconds(25), 0);
  EXPECT_FALSE(decoder.Feed(Char('['), &decoded));
  EXPECT_EQ(decoder.WaitMilliseconds(25), 25);
  // Drops the open sequence without feeding silence, so no key comes of it.
  decoder.Reset();
  EXPECT_FALSE(decoder.Pending());
}

// What a fuzzer would look for: no input stream yields KeyCode 0, and silence
// always closes an open sequence.
void Check(bool got_key, const DecodedKey& decoded) {
  if (got_key && !decoded.is_break) {
    ASSERT_NE(decoded.key, 0);
  }
}

TEST(KeyDecoder, AnyInputEndsInAKnownState) {
  // A fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  const uint32_t kInteresting[] = {0x1B, '[', 'O', ';', '~', '1', '5', 'A', 'P', 0x03, 0x7F, 0xE9, 0x2593, 0x10FFFF};
  KeyDecoder decoder;
  DecodedKey decoded;
  for (int run = 0; run < 2000; ++run) {
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) {
      TerminalInput input;
      // Values 2 and 3 both reach the default, so about half the inputs are characters that open,
      // extend or close sequences. Evenly random code points would seldom form one.
      switch (random() % 4) {
        case 0: input = Key(static_cast<KeyCode>(random())); break;
        case 1: input = Char(random() % 0x110000); break;
        default: input = Char(kInteresting[random() % std::size(kInteresting)]); break;
      }
      Check(decoder.Feed(input, &decoded), decoded);
    }
    // Silence can itself complete a key, such as a lone Esc, so its result is checked too. One
    // such input must be enough to close whatever is open; the decoder then carries over into the
    // next run.
    Check(decoder.Feed(Nothing(), &decoded), decoded);
    ASSERT_FALSE(decoder.Pending());
  }
}

TEST(ModifiedKey, GivesThePcCodeOfEachForm) {
  // Where a form has no code, the plain key comes back, as for Shift+Home. AltForm instead gives
  // 0, which agrees with Esc then Enter yielding no key above.
  EXPECT_EQ(ModifiedKey(PcKey::kPgUp, kModCtrl), kKeyCtrlPgUp);
  EXPECT_EQ(ModifiedKey(PcKey::kLeft, kModCtrl | kModAlt), kKeyCtrlLeft);  // Ctrl wins
  EXPECT_EQ(ModifiedKey(PcKey::kF1, kModAlt), kKeyAltF1);
  EXPECT_EQ(ModifiedKey(PcKey::kF1, kModShift), 0x5400);
  EXPECT_EQ(ModifiedKey(PcKey::kHome, kModShift), kKeyHome);
  EXPECT_EQ(AltForm(0x4400), 0x7100);  // F10
  EXPECT_EQ(AltForm(kKeyEnter), 0);
}

TEST(AsciiGlyph, KeepsFramesShadesAndTextReadable) {
  for (int b = 0; b < 256; ++b) {
    char c = AsciiGlyph(static_cast<uint8_t>(b));
    EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << "byte " << b;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(c, b);
    }
  }
  const std::string frame = {AsciiGlyph(0xDA), AsciiGlyph(0xC4), AsciiGlyph(0xBF), AsciiGlyph(0xB3),
                             AsciiGlyph(0xC9), AsciiGlyph(0xCD), AsciiGlyph(0xBA), AsciiGlyph(0xD9)};
  EXPECT_EQ(frame, "+-+|+=|+");
  EXPECT_EQ(AsciiGlyph(0xB2), '#');  // the title screen's shade
  EXPECT_EQ(AsciiGlyph(0x82), 'e');  // é
  EXPECT_EQ(AsciiGlyph(0xFF), ' ');
  EXPECT_EQ(AsciiGlyph(0x00), ' ');
}

}  // namespace
}  // namespace tomeloom
