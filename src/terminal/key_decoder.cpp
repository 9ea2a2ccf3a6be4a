#include "terminal/key_decoder.h"

// Two stages. The bytes meet the learned sequences first, in a sorted table:
// bytes that begin one are held until they make it whole or stop matching.
// What is left (an ESC and loose characters) is then either Alt+key or a
// sequence nobody taught us, which a state machine parses by its syntax (CSI
// or SS3, parameters, final byte) rather than by a list of strings: a
// terminal that sends a form we never listed still gives a whole key or
// nothing.

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/unicode.h"

namespace tomeloom {
namespace {

struct KeyForms {
  KeyCode plain, shift, ctrl, alt;
};

// Indexed by PcKey. The PC gives Shift+arrow and the like as the plain key.
constexpr KeyForms kKeyForms[] = {
    {0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {0x4900, 0x4900, 0x8400, 0x9900},  // PgUp
    {0x5100, 0x5100, 0x7600, 0xA100},  // PgDn
    {0x5200, 0x5200, 0x9200, 0xA200},  // Ins
    {0x5300, 0x5300, 0x9300, 0xA300},  // Del
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // F5
    {0x4000, 0x5900, 0x6300, 0x6D00},  // F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // F8
    {0x4300, 0x5C00, 0x6600, 0x7000},  // F9
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
};

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCtrlC = 3;
constexpr KeyCode kAltEsc = 0x0100;
constexpr KeyCode kAltOpenBracket = 0x1A00;  // ESC [ with nothing after it
constexpr KeyCode kAltO = 0x1800;            // ESC O with nothing after it
constexpr KeyCode kShiftTab = 0x0F00;
// A mouse report's button number: bit 6 marks the wheel, whose notches away
// from and towards the user are 64 and 65 (plus modifier bits 4, 8, 16). The
// older form adds 32 to it.
constexpr int kMouseWheel = 64;
constexpr int kMouseButtons = 3;
constexpr int kMouseMoved = 32;
constexpr int kOldMouseBias = 32;

// The wheel key of a mouse report's button number, 0 for any other report.
KeyCode WheelKey(int button) {
  if (button < 0 || button >= 128 || (button & kMouseWheel) == 0 || (button & kMouseMoved) != 0) return 0;
  switch (button & kMouseButtons) {
    case 0: return kKeyWheelUp;
    case 1: return kKeyWheelDown;
    default: return 0;  // a sideways wheel
  }
}

bool Key(KeyCode key, DecodedKey* out) {
  if (key == 0) return false;
  *out = DecodedKey{false, key, 0};
  return true;
}

bool Break(DecodedKey* out) {
  *out = DecodedKey{true, 0, 0};
  return true;
}

// A typed character: beyond ASCII it goes with its code point, even where
// code page 437 has no key for it.
bool CharacterPress(char32_t c, DecodedKey* out) {
  if (c < 0x80 || IsControl(c) || c > 0x10FFFF) return Key(CharacterKey(c), out);
  *out = DecodedKey{false, CharacterKey(c), c};
  return true;
}

// Alt+character as the PC gives it: the scan code alone; the digit row has
// codes of its own (Alt+1 0x7800 ... Alt+= 0x8300).
KeyCode AltCharacter(char32_t c) {
  switch (c) {
    case kEsc: return kAltEsc;
    case '\r': return 0x1C00;
    case 8:
    case 127: return 0x0E00;
    case '\t': return 0xA500;
    case ' ': return 0x3920;
    default: break;
  }
  if (c < 0x21 || c > 0x7E) return 0;
  int scan = AsciiKey(static_cast<char>(c)) >> 8;
  if (scan >= 0x02 && scan <= 0x0D) scan += 0x76;
  return static_cast<KeyCode>(scan << 8);
}

// The key of a VT220-style "CSI n ~" sequence.
bool TildeKey(int n, PcKey* key) {
  switch (n) {
    case 1: case 7: *key = PcKey::kHome; return true;
    case 2: *key = PcKey::kIns; return true;
    case 3: *key = PcKey::kDel; return true;
    case 4: case 8: *key = PcKey::kEnd; return true;
    case 5: *key = PcKey::kPgUp; return true;
    case 6: *key = PcKey::kPgDn; return true;
    case 11: case 12: case 13: case 14: case 15:
      *key = static_cast<PcKey>(static_cast<int>(PcKey::kF1) + n - 11);
      return true;
    case 17: case 18: case 19: case 20: case 21:
      *key = static_cast<PcKey>(static_cast<int>(PcKey::kF6) + n - 17);
      return true;
    case 23: *key = PcKey::kF11; return true;
    case 24: *key = PcKey::kF12; return true;
    default: return false;
  }
}

// The key a final letter names in "CSI 1 ; m X" or "SS3 X".
bool LetterKey(uint8_t final_byte, PcKey* key) {
  switch (final_byte) {
    case 'A': *key = PcKey::kUp; return true;
    case 'B': *key = PcKey::kDown; return true;
    case 'C': *key = PcKey::kRight; return true;
    case 'D': *key = PcKey::kLeft; return true;
    case 'H': *key = PcKey::kHome; return true;
    case 'F': *key = PcKey::kEnd; return true;
    case 'P': *key = PcKey::kF1; return true;
    case 'Q': *key = PcKey::kF2; return true;
    case 'R': *key = PcKey::kF3; return true;
    case 'S': *key = PcKey::kF4; return true;
    default: return false;
  }
}

// rxvt's lower-case arrows: Shift after CSI, Ctrl after SS3.
bool RxvtArrow(uint8_t final_byte, PcKey* key) {
  switch (final_byte) {
    case 'a': *key = PcKey::kUp; return true;
    case 'b': *key = PcKey::kDown; return true;
    case 'c': *key = PcKey::kRight; return true;
    case 'd': *key = PcKey::kLeft; return true;
    default: return false;
  }
}

// xterm's modifier parameter (2 Shift, 3 Alt, 5 Ctrl, 9 Meta, ...) as bits.
int ModifierBits(int parameter) {
  if (parameter < 2 || parameter > 16) return 0;
  int bits = parameter - 1;
  if (bits & 8) bits = (bits & 7) | kModAlt;  // Meta is Alt here
  return bits;
}

}  // namespace

KeyCode ModifiedKey(PcKey key, int modifiers) {
  const KeyForms& forms = kKeyForms[static_cast<int>(key)];
  if (modifiers & kModCtrl) return forms.ctrl;
  if (modifiers & kModAlt) return forms.alt;
  if (modifiers & kModShift) return forms.shift;
  return forms.plain;
}

KeyCode AltForm(KeyCode plain) {
  for (const KeyForms& forms : kKeyForms) {
    if (forms.plain == plain) return forms.alt;
  }
  return 0;
}

KeyCode CharacterKey(char32_t c) {
  switch (c) {
    case 0: return 0x0300;  // Ctrl+@, the PC's Ctrl+2
    case 8:
    case 127: return kKeyBackspace;
    case '\t': return kKeyTab;
    case '\r': return kKeyEnter;
    case kEsc: return kKeyEsc;
    case 28: return 0x2B1C;  // Ctrl+backslash
    case 29: return 0x1B1D;  // Ctrl+]
    case 30: return 0x071E;  // Ctrl+^
    case 31: return 0x0C1F;  // Ctrl+_
    default: break;
  }
  if (c < 27) {
    // Ctrl+letter: the letter's scan code with the control character.
    KeyCode letter = AsciiKey(static_cast<char>('a' + c - 1));
    return static_cast<KeyCode>((letter & 0xFF00) | c);
  }
  if (c < 0x7F) return AsciiKey(static_cast<char>(c));
  int byte = UnicodeToCp437(c);
  return byte > 0 ? static_cast<KeyCode>(byte) : 0;
}

int KeyDecoder::WaitMilliseconds(int escape_delay_ms) const {
  if (held_count_ > 0 || utf8_count_ > 0) return escape_delay_ms;
  return state_ == State::kAfterEsc ? 0 : escape_delay_ms;
}

namespace {

std::string_view BytesOf(const uint8_t* bytes, int count) {
  return std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
}

}  // namespace

bool KeyDecoder::Learn(std::string_view bytes, KeyCode key) {
  if (bytes.size() < 2 || bytes.size() > static_cast<size_t>(kMaxSequence) || bytes[0] != kEsc ||
      learned_count_ == kMaxLearned) {
    return false;
  }
  Learned* end = learned_ + learned_count_;
  Learned* at = std::lower_bound(learned_, end, bytes, [](const Learned& entry, std::string_view wanted) {
    return std::string_view(entry.bytes, entry.length) < wanted;
  });
  if (at != end && std::string_view(at->bytes, at->length) == bytes) return false;
  std::memmove(at + 1, at, static_cast<size_t>(end - at) * sizeof *at);
  at->length = static_cast<uint8_t>(bytes.size());
  std::memcpy(at->bytes, bytes.data(), bytes.size());
  at->key = key;
  ++learned_count_;
  return true;
}

KeyDecoder::Match KeyDecoder::MatchHeld(KeyCode* key) const {
  const std::string_view held = BytesOf(held_, held_count_);
  const Learned* end = learned_ + learned_count_;
  const Learned* at = std::lower_bound(learned_, end, held, [](const Learned& entry, std::string_view wanted) {
    return std::string_view(entry.bytes, entry.length) < wanted;
  });
  if (at == end) return Match::kNone;
  auto starts_with_held = [&](const Learned* entry) {
    return entry != end && std::string_view(entry->bytes, entry->length).substr(0, held.size()) == held;
  };
  if (std::string_view(at->bytes, at->length) == held) {
    *key = at->key;
    return starts_with_held(at + 1) ? Match::kWholeAndPrefix : Match::kWhole;
  }
  return starts_with_held(at) ? Match::kPrefix : Match::kNone;
}

void KeyDecoder::Deliver(const TerminalInput& input, KeySink take, void* context) {
  DecodedKey decoded;
  if (Feed(input, &decoded)) take(decoded, context);
}

void KeyDecoder::TakeCharsetByte(uint8_t byte, KeySink take, void* context) {
  utf8_bytes_[utf8_count_++] = byte;
  while (utf8_count_ > 0) {
    char32_t c = 0;
    const int used = charset_(utf8_bytes_, utf8_count_, &c);
    if (used == 0 && utf8_count_ < static_cast<int>(sizeof utf8_bytes_)) return;  // more to come
    // A byte that begins no character (or no end to one) is dropped.
    const int taken = used > 0 && used <= utf8_count_ ? used : 1;
    utf8_count_ -= taken;
    std::memmove(utf8_bytes_, utf8_bytes_ + taken, static_cast<size_t>(utf8_count_));
    if (used > 0) Deliver(TerminalInput{TerminalInput::kCharacter, c}, take, context);
  }
}

void KeyDecoder::TakeCharacterByte(uint8_t byte, KeySink take, void* context) {
  if (charset_ != nullptr && (byte >= 0x80 || utf8_count_ > 0)) {
    TakeCharsetByte(byte, take, context);
    return;
  }
  if (charset_ != nullptr || (byte < 0x80 && utf8_count_ == 0)) {
    Deliver(TerminalInput{TerminalInput::kCharacter, byte}, take, context);
    return;
  }
  if (utf8_count_ > 0 && (byte & 0xC0) != 0x80) {
    utf8_count_ = 0;  // a character cut short is dropped; this byte starts afresh
    TakeCharacterByte(byte, take, context);
    return;
  }
  if (utf8_count_ == 0) {
    utf8_length_ = Utf8Length(byte);
    if (utf8_length_ == 0) return;  // no part of a character: dropped
  }
  utf8_bytes_[utf8_count_++] = byte;
  if (utf8_count_ < utf8_length_) return;
  utf8_count_ = 0;
  const Utf8Char c = DecodeUtf8(utf8_bytes_, static_cast<size_t>(utf8_length_));
  // An overlong form, a surrogate or past U+10FFFF is no character.
  if (c.valid) Deliver(TerminalInput{TerminalInput::kCharacter, c.code_point}, take, context);
}

void KeyDecoder::ReleaseHeld(KeySink take, void* context) {
  uint8_t rest[kMaxSequence];
  const int count = held_count_ - 1;
  std::memcpy(rest, held_ + 1, static_cast<size_t>(count));
  const uint8_t first = held_[0];
  held_count_ = 0;
  TakeCharacterByte(first, take, context);
  for (int i = 0; i < count; ++i) TakeByte(rest[i], take, context);
}

void KeyDecoder::TakeMouseByte(uint8_t byte, KeySink take, void* context) {
  mouse_bytes_[3 - mouse_needed_] = byte;
  if (--mouse_needed_ > 0) return;
  const KeyCode wheel = WheelKey(mouse_bytes_[0] - kOldMouseBias);
  if (wheel != 0) Deliver(TerminalInput{TerminalInput::kKey, wheel}, take, context);
}

void KeyDecoder::TakeByte(uint8_t byte, KeySink take, void* context) {
  if (mouse_needed_ > 0) {
    // A position may be any byte: these are not characters.
    TakeMouseByte(byte, take, context);
    return;
  }
  if (held_count_ == 0) {
    if (byte != kEsc) {
      TakeCharacterByte(byte, take, context);
      return;
    }
    // An ESC waits to see what follows, whatever was learned.
    utf8_count_ = 0;
    held_[held_count_++] = byte;
    return;
  }
  held_[held_count_++] = byte;
  KeyCode key = 0;
  switch (MatchHeld(&key)) {
    case Match::kWhole:
      held_count_ = 0;
      Deliver(TerminalInput{TerminalInput::kKey, key}, take, context);
      return;
    case Match::kPrefix:
    case Match::kWholeAndPrefix:
      return;
    case Match::kNone:
      break;
  }
  // ESC [ M is an old-style mouse report where no key of the terminal's
  // begins so; its three bytes follow at once.
  if (held_count_ == 2 && byte == '[') return;
  if (held_count_ == 3 && held_[1] == '[' && byte == 'M') {
    held_count_ = 0;
    mouse_needed_ = 3;
    return;
  }
  // This byte ends no learned sequence. If the bytes before it were one,
  // that is the key; else the first of them goes on alone.
  --held_count_;
  if (MatchHeld(&key) == Match::kWholeAndPrefix) {
    held_count_ = 0;
    Deliver(TerminalInput{TerminalInput::kKey, key}, take, context);
  } else {
    ReleaseHeld(take, context);
  }
  TakeByte(byte, take, context);
}

void KeyDecoder::FeedBytes(const uint8_t* bytes, size_t count, KeySink take, void* context) {
  for (size_t i = 0; i < count; ++i) TakeByte(bytes[i], take, context);
}

void KeyDecoder::FeedSilence(KeySink take, void* context) {
  while (held_count_ > 0) {
    KeyCode key = 0;
    if (MatchHeld(&key) == Match::kWholeAndPrefix) {
      held_count_ = 0;
      Deliver(TerminalInput{TerminalInput::kKey, key}, take, context);
    } else {
      ReleaseHeld(take, context);
    }
  }
  utf8_count_ = 0;
  mouse_needed_ = 0;  // a report cut short is dropped
  Deliver(TerminalInput{TerminalInput::kNothing, 0}, take, context);
}

void KeyDecoder::Open(State state) {
  state_ = state;
  parameter_count_ = 0;
  foreign_ = false;
  mouse_ = false;
}

bool KeyDecoder::Feed(const TerminalInput& input, DecodedKey* out) {
  switch (state_) {
    case State::kIdle:
      return FeedIdle(input, out);
    case State::kAfterEsc:
      return FeedAfterEsc(input, out);
    default:
      return FeedSequence(input, out);
  }
}

bool KeyDecoder::FeedIdle(const TerminalInput& input, DecodedKey* out) {
  switch (input.kind) {
    case TerminalInput::kNothing:
      return false;
    case TerminalInput::kKey:
      return Key(static_cast<KeyCode>(input.value), out);
    case TerminalInput::kCharacter:
      break;
  }
  if (input.value == kEsc) {
    Open(State::kAfterEsc);
    return false;
  }
  if (input.value == kCtrlC) return Break(out);
  return CharacterPress(input.value, out);
}

bool KeyDecoder::FeedAfterEsc(const TerminalInput& input, DecodedKey* out) {
  state_ = State::kIdle;
  switch (input.kind) {
    case TerminalInput::kNothing:
      return Key(kKeyEsc, out);
    case TerminalInput::kKey:
      // ESC and then a whole key: the terminal's Alt+key.
      return Key(AltForm(static_cast<KeyCode>(input.value)), out);
    case TerminalInput::kCharacter:
      break;
  }
  switch (input.value) {
    case '[':
      Open(State::kCsi);
      return false;
    case 'O':
      Open(State::kSs3);
      return false;
    case kCtrlC:
      return Break(out);
    default:
      return Key(AltCharacter(input.value), out);
  }
}

bool KeyDecoder::FeedSequence(const TerminalInput& input, DecodedKey* out) {
  if (input.kind == TerminalInput::kNothing) {
    // The sequence stopped short. ESC [ or ESC O alone were Alt+[ and Alt+O.
    State was = state_;
    state_ = State::kIdle;
    if (parameter_count_ == 0 && !foreign_) {
      if (was == State::kCsi) return Key(kAltOpenBracket, out);
      if (was == State::kSs3) return Key(kAltO, out);
    }
    return false;
  }
  const uint32_t c = input.value;
  const bool in_sequence = input.kind == TerminalInput::kCharacter && c >= 0x20 && c <= 0x7E;
  if (!in_sequence) {
    // Not part of any sequence: the open one is dropped and this input
    // counts on its own.
    state_ = State::kIdle;
    return FeedIdle(input, out);
  }
  if (state_ == State::kLinuxF) {
    state_ = State::kIdle;
    if (c >= 'A' && c <= 'E') {
      return Key(ModifiedKey(static_cast<PcKey>(static_cast<int>(PcKey::kF1) + (c - 'A')), 0), out);
    }
    return false;
  }
  if (state_ == State::kCsi && c == '[' && parameter_count_ == 0 && !foreign_ && !mouse_) {
    state_ = State::kLinuxF;
    return false;
  }
  // rxvt ends Shift+key sequences with '$', which is otherwise an
  // intermediate byte; after plain digits it can only be that final.
  const bool rxvt_shift = c == '$' && state_ == State::kCsi && parameter_count_ > 0 && !foreign_;
  if (c >= 0x40 || rxvt_shift) return Finish(static_cast<uint8_t>(c), out);
  // A parameter or intermediate byte.
  if (c == '<' && state_ == State::kCsi && parameter_count_ == 0 && !foreign_) {
    mouse_ = true;  // a parameter byte still, so the sequence ends where any does
  } else if ((c < '0' || c > '9') && c != ';') {
    foreign_ = true;
  }
  if (parameter_count_ < kMaxParameterBytes) parameters_[parameter_count_] = static_cast<uint8_t>(c);
  if (parameter_count_ <= kMaxParameterBytes) ++parameter_count_;
  return false;
}

bool KeyDecoder::Finish(uint8_t final_byte, DecodedKey* out) {
  const bool ss3 = state_ == State::kSs3;
  state_ = State::kIdle;
  if (foreign_ || parameter_count_ > kMaxParameterBytes) return false;
  if (mouse_) {
    // b ; x ; y, then M for a press (a wheel's notch is one) or m for a release.
    int button = 0;
    int fields = 1;
    for (int i = 1; i < parameter_count_; ++i) {
      if (parameters_[i] == ';') {
        ++fields;
      } else if (fields == 1 && button < 1000) {
        button = button * 10 + (parameters_[i] - '0');
      }
    }
    return final_byte == 'M' && fields == 3 && Key(WheelKey(button), out);
  }

  // Up to two numeric parameters.
  int values[2] = {0, 0};
  bool present[2] = {false, false};
  int index = 0;
  for (int i = 0; i < parameter_count_; ++i) {
    uint8_t b = parameters_[i];
    if (b == ';') {
      if (++index >= 2) return false;
    } else {
      present[index] = true;
      if (values[index] < 1000) values[index] = values[index] * 10 + (b - '0');
    }
  }
  const int first = present[0] && values[0] != 0 ? values[0] : 1;
  // "CSI 1 ; 5 D" carries the modifier second; the old "SS3 5 D" carries it alone.
  const int modifier = present[1] ? values[1] : (ss3 && present[0] ? values[0] : 0);
  const int modifiers = ModifierBits(modifier);

  PcKey key;
  if (ss3) {
    if (LetterKey(final_byte, &key)) return Key(ModifiedKey(key, modifiers), out);
    if (RxvtArrow(final_byte, &key)) return Key(ModifiedKey(key, kModCtrl), out);
    if (final_byte == 'M') return Key(kKeyEnter, out);
    // The keypad in application mode.
    if (final_byte >= 'p' && final_byte <= 'y') {
      return Key(AsciiKey(static_cast<char>('0' + final_byte - 'p')), out);
    }
    switch (final_byte) {
      case 'j': return Key(AsciiKey('*'), out);
      case 'k': return Key(AsciiKey('+'), out);
      case 'l': return Key(AsciiKey(','), out);
      case 'm': return Key(AsciiKey('-'), out);
      case 'n': return Key(AsciiKey('.'), out);
      case 'o': return Key(AsciiKey('/'), out);
      case 'X': return Key(AsciiKey('='), out);
      default: return false;
    }
  }
  switch (final_byte) {
    case '~':
      return TildeKey(first, &key) && Key(ModifiedKey(key, modifiers), out);
    case '^':  // rxvt: Ctrl
      return TildeKey(first, &key) && Key(ModifiedKey(key, kModCtrl), out);
    case '$':  // rxvt: Shift
      return TildeKey(first, &key) && Key(ModifiedKey(key, kModShift), out);
    case '@':  // rxvt: Ctrl+Shift
      return TildeKey(first, &key) && Key(ModifiedKey(key, kModCtrl | kModShift), out);
    case 'Z':
      return Key(kShiftTab, out);
    default:
      break;
  }
  if (LetterKey(final_byte, &key)) return Key(ModifiedKey(key, modifiers), out);
  if (RxvtArrow(final_byte, &key)) return Key(ModifiedKey(key, kModShift), out);
  return false;
}

}  // namespace tomeloom
