// Terminal input as PC keys: the bytes read from the terminal become the BIOS
// KeyCodes the program reads. Pure code, no terminal library, so it can be
// tested and fuzzed on its own; the host teaches it the terminal's key
// sequences at start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/types.h"

namespace tomeloom {

// The PC's keys that come in plain, Shift, Ctrl and Alt forms.
enum class PcKey : uint8_t {
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
};

// Modifier bits as xterm counts them (its parameter minus one).
constexpr int kModShift = 1;
constexpr int kModAlt = 2;
constexpr int kModCtrl = 4;

// The KeyCode of key with these modifiers. Ctrl wins over Alt, Alt over Shift,
// as the PC gives one code per key press; Shift changes only the F keys.
KeyCode ModifiedKey(PcKey key, int modifiers);

// The Alt form of a plain extended KeyCode (Up 0x4800 gives Alt+Up 0x9800),
// 0 when it has none.
KeyCode AltForm(KeyCode plain);

// A single typed character (not ESC, not Ctrl+C) as its KeyCode: printable
// ASCII with its US scan code, Ctrl+letters with the letter's scan code, 8 and
// 127 as Backspace, 9 Tab, 13 Enter, anything else as its code page 437 byte
// with scan code 0. 0 when code page 437 has no such character.
KeyCode CharacterKey(char32_t character);

// One item of terminal input: what the bytes come to once learned sequences
// are matched and UTF-8 is decoded.
struct TerminalInput {
  enum Kind : uint8_t {
    kCharacter,  // value: the code point typed, controls included
    kKey,        // value: a learned key sequence's KeyCode (0: no PC key)
    kNothing,    // nothing arrived within the wait the decoder asked for
  };
  Kind kind;
  uint32_t value;
};

// What a key press decodes to.
struct DecodedKey {
  bool is_break;  // Ctrl+C, which the PC treats as Ctrl-Break
  // Otherwise the KeyCode: never 0, except for a typed character that code
  // page 437 lacks, which only a program that takes Unicode keys can have.
  KeyCode key;
  // A typed character beyond ASCII (not a control), else 0.
  char32_t character;
};

// Turns terminal input into keys. Bytes first meet the learned sequences (the
// terminal description's key strings and the common forms besides): a whole
// learned sequence is that key, and bytes that turn out to be no learned
// sequence go on as characters, the first one alone, the rest matched again,
// so a sequence hidden behind a stray ESC is still found. An ESC is held
// until what follows shows what it is, or until the host has waited the
// escape delay and reports silence.
//
// Items then go one at a time. An ESC opens a sequence: followed by
// nothing it is the Esc key; followed at once by a character it is Alt+that
// character as the PC gives it, the scan code with character 0 (ESC x and
// ESC X are Alt+X 0x2D00, ESC a Alt+A 0x1E00, ESC 1 Alt+1 0x7800, ESC ESC
// Alt+Esc 0x0100); followed by a key with an Alt form (Up, F1) it is that
// Alt form; ESC with anything else is dropped. Escape sequences that reach
// it as loose characters (the terminal description lacked them) are decoded
// where they follow the xterm, VT220, rxvt or Linux console forms and dropped
// whole where they do not, so none of their bytes is taken as a typed key.
//
// Mouse reports, in xterm's SGR form (ESC [ < b ; x ; y M) and in its older
// one (ESC [ M and three raw bytes), give the wheel's notches as
// kKeyWheelUp and kKeyWheelDown; every other report (buttons, releases,
// moves) is dropped whole.
//
// Termination: every Feed consumes its input; silence (FeedSilence, or a
// kNothing) always closes what is open, so Pending() is false after it.
class KeyDecoder {
 public:
  // Receives each key press that the bytes complete, in order.
  using KeySink = void (*)(const DecodedKey& key, void* context);

  // Teaches a sequence that the terminal sends for key: only one that starts
  // with ESC and has at most kMaxSequence bytes, and the first one taught of
  // the same bytes wins. False when it is not taken.
  bool Learn(std::string_view bytes, KeyCode key);
  // Forgets every sequence learned.
  void Forget() { learned_count_ = 0; }
  // How a character set other than UTF-8 turns bytes into a character: the
  // bytes it took from bytes[0..count), with the character in *character; 0
  // when they begin one that needs more; -1 when the first begins none.
  using CharsetDecoder = int (*)(const uint8_t* bytes, int count, char32_t* character);
  // Bytes of 0x80 and above, and the bytes after them within a character:
  // UTF-8 (the default, or with null), or else decoded so. A character under
  // way is dropped.
  void SetCharset(CharsetDecoder decode) {
    charset_ = decode;
    utf8_count_ = 0;
  }

  // Takes bytes read from the terminal.
  void FeedBytes(const uint8_t* bytes, size_t count, KeySink take, void* context);
  // Nothing came within WaitMilliseconds: closes whatever is open.
  void FeedSilence(KeySink take, void* context);

  // Takes one input item; true when it completes a key press, stored in *out.
  bool Feed(const TerminalInput& input, DecodedKey* out);
  // True while a sequence or a character is open: read on without blocking
  // longer than WaitMilliseconds allows, and report silence if nothing comes.
  bool Pending() const {
    return held_count_ > 0 || utf8_count_ > 0 || mouse_needed_ > 0 || state_ != State::kIdle;
  }
  // How long to wait for the rest: the escape delay while bytes are held or
  // a sequence is open, since the rest may come a little later; 0 right
  // after an ESC that came as an item, whose wait was the caller's.
  int WaitMilliseconds(int escape_delay_ms) const;
  // Back to no open sequence; what was learned stays.
  void Reset() {
    state_ = State::kIdle;
    held_count_ = 0;
    utf8_count_ = 0;
    mouse_needed_ = 0;
  }

  static constexpr int kMaxSequence = 15;
  static constexpr int kMaxLearned = 256;

 private:
  struct Learned {
    uint8_t length;
    char bytes[kMaxSequence];
    KeyCode key;
  };
  enum class Match : uint8_t { kNone, kPrefix, kWhole, kWholeAndPrefix };
  Match MatchHeld(KeyCode* key) const;
  void TakeByte(uint8_t byte, KeySink take, void* context);
  void Deliver(const TerminalInput& input, KeySink take, void* context);
  void ReleaseHeld(KeySink take, void* context);
  void TakeCharacterByte(uint8_t byte, KeySink take, void* context);
  void TakeCharsetByte(uint8_t byte, KeySink take, void* context);

  enum class State : uint8_t { kIdle, kAfterEsc, kCsi, kSs3, kLinuxF };
  bool FeedIdle(const TerminalInput& input, DecodedKey* out);
  bool FeedAfterEsc(const TerminalInput& input, DecodedKey* out);
  bool FeedSequence(const TerminalInput& input, DecodedKey* out);
  bool Finish(uint8_t final_byte, DecodedKey* out);
  void Open(State state);

  static constexpr int kMaxParameterBytes = 16;
  State state_ = State::kIdle;
  uint8_t parameters_[kMaxParameterBytes] = {};
  int parameter_count_ = 0;  // bytes seen, possibly more than stored
  bool foreign_ = false;     // private marker or intermediate byte: not a key
  bool mouse_ = false;       // the sequence began "<": an SGR mouse report

  // The raw bytes of an old-style mouse report, after its ESC [ M.
  void TakeMouseByte(uint8_t byte, KeySink take, void* context);
  uint8_t mouse_bytes_[3] = {};
  int mouse_needed_ = 0;

  // Learned sequences, sorted by their bytes.
  Learned learned_[kMaxLearned] = {};
  int learned_count_ = 0;
  // Bytes that begin a learned sequence (an ESC always does), not yet decided.
  uint8_t held_[kMaxSequence] = {};
  int held_count_ = 0;
  // A character under way: its bytes so far, and in all (UTF-8 only).
  CharsetDecoder charset_ = nullptr;
  uint8_t utf8_bytes_[4] = {};
  int utf8_count_ = 0;
  int utf8_length_ = 0;
};

}  // namespace tomeloom
