// The terminal host's key decoder on arbitrary input streams, with silence
// wherever the input puts it.
//
// Input, item by item: a byte below 0xF0 is that character typed; 0xF0 is
// silence (nothing came within the wait); 0xF1 hi lo is a key the terminal
// library recognised, any 16-bit value, 0 included; 0xF2 b1 b2 b3 is the
// character b1 b2 b3 (any code point up to 0xFFFFFF); 0xF3 b is the character
// b; 0xF4 to 0xFF are the library's arrows, Home, End, PgUp, PgDn, Ins, Del,
// F1 and F12. The stream ends in silence.
//
// What holds whatever comes: a key press is never KeyCode 0; Ctrl+C is always
// Ctrl-Break at once; silence closes every sequence, ESC alone being Esc; a
// recognised key is passed on unchanged, or in its Alt form right after an
// ESC; a character outside a sequence is its CharacterKey; a character that
// cannot belong to a sequence ends the open one and counts as if none had been
// open; and after silence the decoder acts as a new one would.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "platform/key_decoder.h"
#include "platform/keys.h"

namespace {

using namespace tomeloom;

// Its state is a few bytes that any input leaves the same size.
static_assert(std::is_trivially_copyable_v<KeyDecoder> && sizeof(KeyDecoder) <= 64);

constexpr int kEscapeDelayMs = 25;
constexpr uint32_t kEscByte = 0x1B;
constexpr uint32_t kCtrlC = 3;

const KeyCode kLibraryKeys[12] = {kKeyUp,  kKeyDown, kKeyLeft, kKeyRight, kKeyHome, kKeyEnd,
                                  kKeyPgUp, kKeyPgDn, kKeyIns,  kKeyDel,   kKeyF1,   0x8600};

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "key_decoder_fuzz: %s\n", what);
    std::abort();
  }
}

// Takes the next item; false at the end of the data.
bool NextInput(const uint8_t* data, size_t size, size_t* at, TerminalInput* input) {
  if (*at >= size) return false;
  const uint8_t tag = data[(*at)++];
  auto take = [&](int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = value << 8 | (*at < size ? data[(*at)++] : 0);
    return value;
  };
  if (tag < 0xF0) {
    *input = {TerminalInput::kCharacter, tag};
  } else if (tag == 0xF0) {
    *input = {TerminalInput::kNothing, 0};
  } else if (tag == 0xF1) {
    *input = {TerminalInput::kKey, take(2)};
  } else if (tag == 0xF2) {
    *input = {TerminalInput::kCharacter, take(3)};
  } else if (tag == 0xF3) {
    *input = {TerminalInput::kCharacter, take(1)};
  } else {
    *input = {TerminalInput::kKey, kLibraryKeys[tag - 0xF4]};
  }
  return true;
}

enum class Phase { kIdle, kAfterEsc, kSequence };

Phase PhaseOf(const KeyDecoder& decoder) {
  const int wait = decoder.WaitMilliseconds(kEscapeDelayMs);
  Check(wait == 0 || wait == kEscapeDelayMs, "a wait that is neither none nor the escape delay");
  if (!decoder.Pending()) {
    Check(wait == kEscapeDelayMs, "no wait asked for while idle");
    return Phase::kIdle;
  }
  return wait == 0 ? Phase::kAfterEsc : Phase::kSequence;
}

struct Result {
  bool done;
  DecodedKey key;
};

bool operator==(const Result& a, const Result& b) {
  if (a.done != b.done) return false;
  if (!a.done) return true;
  return a.key.is_break == b.key.is_break && (a.key.is_break || a.key.key == b.key.key);
}

Result FeedOne(KeyDecoder& decoder, const TerminalInput& input) {
  Result result{false, {false, 0}};
  result.done = decoder.Feed(input, &result.key);
  if (result.done && !result.key.is_break) Check(result.key.key != 0, "KeyCode 0 handed out as a key");
  return result;
}

// What an idle decoder must make of input, where the contract says it.
void CheckFromIdle(const TerminalInput& input, const Result& result, const KeyDecoder& after) {
  switch (input.kind) {
    case TerminalInput::kNothing:
      Check(!result.done, "a key out of silence");
      break;
    case TerminalInput::kKey:
      Check(result.done == (input.value != 0), "a recognised key lost or made up");
      if (result.done) Check(!result.key.is_break && result.key.key == input.value, "a recognised key changed");
      Check(!after.Pending(), "a recognised key left a sequence open");
      break;
    case TerminalInput::kCharacter:
      if (input.value == kEscByte) {
        Check(!result.done && PhaseOf(after) == Phase::kAfterEsc, "ESC did not open a sequence");
      } else if (input.value != kCtrlC) {
        const KeyCode expected = CharacterKey(input.value);
        Check(result.done == (expected != 0), "a typed character lost or made up");
        if (result.done) Check(!result.key.is_break && result.key.key == expected, "a typed character changed");
        Check(!after.Pending(), "a typed character left a sequence open");
      }
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KeyDecoder decoder;
  KeyDecoder fresh;  // started anew at every silence
  size_t at = 0;
  TerminalInput input;
  bool more = true;
  while (more) {
    more = NextInput(data, size, &at, &input);
    if (!more) input = {TerminalInput::kNothing, 0};

    const Phase before = PhaseOf(decoder);
    KeyDecoder idle;
    const Result result = FeedOne(decoder, input);
    Check(FeedOne(fresh, input) == result, "the decoder remembered something across silence");
    const Phase after = PhaseOf(decoder);

    if (input.kind == TerminalInput::kCharacter && input.value == kCtrlC) {
      Check(result.done && result.key.is_break, "Ctrl+C was not Ctrl-Break at once");
      Check(after == Phase::kIdle, "Ctrl-Break left a sequence open");
    }
    if (input.kind == TerminalInput::kNothing) {
      Check(after == Phase::kIdle, "silence left a sequence open");
      fresh = KeyDecoder();
    }
    const bool loose = input.kind != TerminalInput::kCharacter || input.value < 0x20 || input.value > 0x7E;
    switch (before) {
      case Phase::kIdle:
        CheckFromIdle(input, result, decoder);
        break;
      case Phase::kAfterEsc:
        if (input.kind == TerminalInput::kNothing) {
          Check(result.done && !result.key.is_break && result.key.key == kKeyEsc, "ESC alone was not Esc");
        } else if (input.kind == TerminalInput::kKey) {
          const KeyCode alt = AltForm(static_cast<KeyCode>(input.value));
          Check(result.done == (alt != 0) && (!result.done || result.key.key == alt), "ESC and a key not its Alt form");
        }
        Check(after != Phase::kAfterEsc, "ESC stayed open");
        break;
      case Phase::kSequence:
        if (loose && input.kind != TerminalInput::kNothing) {
          // Dropped the sequence, then took the input as an idle decoder does.
          const Result alone = FeedOne(idle, input);
          Check(alone == result, "an input that ends a sequence did not count on its own");
          Check(PhaseOf(idle) == after, "an input that ends a sequence left another state");
          CheckFromIdle(input, result, decoder);
        }
        break;
    }
  }
  Check(!decoder.Pending(), "a sequence open at the end");
  return 0;
}
