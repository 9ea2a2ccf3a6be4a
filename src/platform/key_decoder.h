// Terminal input as PC keys: what the terminal library hands over (characters
// and the keys it recognised) becomes the BIOS KeyCodes the program reads.
// Pure code, no terminal library, so it can be tested and fuzzed on its own.
#pragma once

#include <cstdint>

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

// One item read from the terminal library.
struct TerminalInput {
  enum Kind : uint8_t {
    kCharacter,  // value: the code point typed, controls included
    kKey,        // value: a key the library recognised, as its plain PC KeyCode (0: no PC key)
    kNothing,    // nothing arrived within the wait the decoder asked for
  };
  Kind kind;
  uint32_t value;
};

// What a key press decodes to.
struct DecodedKey {
  bool is_break;  // Ctrl+C, which the PC treats as Ctrl-Break
  KeyCode key;    // otherwise the KeyCode (never 0)
};

// Turns inputs into keys one at a time. An ESC opens a sequence: followed by
// nothing it is the Esc key; followed at once by a character it is Alt+that
// character as the PC gives it, the scan code with character 0 (ESC x and
// ESC X are Alt+X 0x2D00, ESC a Alt+A 0x1E00, ESC 1 Alt+1 0x7800, ESC ESC
// Alt+Esc 0x0100); followed by a key with an Alt form (Up, F1) it is that
// Alt form; ESC with anything else is dropped. Escape sequences that reach
// it as loose characters (the terminal description lacked them) are decoded
// where they follow the xterm, VT220, rxvt or Linux console forms and dropped
// whole where they do not, so none of their bytes is taken as a typed key.
//
// Termination: every Feed consumes its input; a kNothing always closes the
// open sequence, so Pending() is false after it.
class KeyDecoder {
 public:
  // Takes one input; true when it completes a key press, stored in *out.
  bool Feed(const TerminalInput& input, DecodedKey* out);
  // True while a sequence is open: read the next input without blocking
  // longer than WaitMilliseconds allows, and feed kNothing if none comes.
  bool Pending() const { return state_ != State::kIdle; }
  // How long to wait for the next byte of an open sequence: 0 right after the
  // ESC (the terminal library has waited its escape delay already), else the
  // escape delay, since the rest of a sequence may come a little later.
  int WaitMilliseconds(int escape_delay_ms) const;
  void Reset() { state_ = State::kIdle; }

 private:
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
};

}  // namespace tomeloom
