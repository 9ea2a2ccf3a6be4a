// The terminal host's key decoder on arbitrary streams of input items (what
// its bytes come to once learned sequences are matched), with silence
// wherever the input puts it.
//
// Input, item by item: a byte below 0xF0 is that character typed; 0xF0 is
// silence (nothing came within the wait); 0xF1 hi lo is a key a learned
// sequence gave, any 16-bit value, 0 included; 0xF2 b1 b2 b3 is the
// character b1 b2 b3 (any code point up to 0xFFFFFF); 0xF3 b is the character
// b; 0xF4 to 0xFE are the learned arrows, Home, End, PgUp, PgDn, Ins, Del
// and F1; 0xFF n ... is a well-formed control sequence that the following
// bytes spell (see SpellSequence). The stream ends in silence.
//
// What holds whatever comes: a key press is never KeyCode 0; Ctrl+C is always
// Ctrl-Break at once; silence closes every sequence, ESC alone being Esc; a
// recognised key is passed on unchanged, or in its Alt form right after an
// ESC; a character outside a sequence is its CharacterKey; a character that
// cannot belong to a sequence ends the open one and counts as if none had been
// open; a well-formed sequence gives one key at most and is over at its final
// byte; and after silence the decoder acts as a new one would.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "terminal/key_decoder.h"
#include "platform/keys.h"

namespace {

using namespace tomeloom;

// Its state is a fixed block that any input leaves the same size.
static_assert(std::is_trivially_copyable_v<KeyDecoder>);

constexpr int kEscapeDelayMs = 25;
constexpr uint32_t kEscByte = 0x1B;
constexpr uint32_t kCtrlC = 3;

const KeyCode kLibraryKeys[11] = {kKeyUp,   kKeyDown, kKeyLeft, kKeyRight, kKeyHome, kKeyEnd,
                                  kKeyPgUp, kKeyPgDn, kKeyIns,  kKeyDel,   kKeyF1};

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "key_decoder_fuzz: %s\n", what);
    std::abort();
  }
}

struct Item {
  TerminalInput input;
  int sequence;  // the well-formed sequence this item belongs to, 0 for none
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t Bytes(int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = value << 8 | Byte();
    return value;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

TerminalInput Char(uint32_t c) { return {TerminalInput::kCharacter, c}; }

// n = 0b.sii.pppp: ESC, then '[' (s = 0) or 'O' (s = 1), pppp parameter bytes
// (0x30-0x3F), ii intermediate bytes (0x20-0x2F) and a final byte (0x40-0x7E),
// each drawn from the bytes that follow. Two forms are left out, as the
// decoder reads them otherwise on purpose: the Linux console's "ESC [ [ A",
// whose second '[' would be the final here, and rxvt's '$' after digits,
// which ends its Shift sequences.
void SpellSequence(Reader& reader, int id, std::vector<Item>& items) {
  const uint8_t n = reader.Byte();
  items.push_back({Char(kEscByte), id});
  items.push_back({Char(n & 0x40 ? 'O' : '['), id});
  const int parameters = n & 0x0F, intermediates = (n >> 4) & 0x03;
  for (int i = 0; i < parameters; ++i) items.push_back({Char(0x30 + reader.Byte() % 16), id});
  for (int i = 0; i < intermediates; ++i) {
    uint32_t c = 0x20 + reader.Byte() % 16;
    if (c == '$') c = '#';
    items.push_back({Char(c), id});
  }
  uint32_t final_byte = 0x40 + reader.Byte() % 63;
  if (final_byte == '[' && parameters + intermediates == 0) final_byte = '~';
  items.push_back({Char(final_byte), id});
}

std::vector<Item> ItemsOf(const uint8_t* data, size_t size) {
  std::vector<Item> items;
  Reader reader(data, size);
  int sequences = 0;
  while (!reader.AtEnd()) {
    const uint8_t tag = reader.Byte();
    if (tag < 0xF0) {
      items.push_back({Char(tag), 0});
    } else if (tag == 0xF0) {
      items.push_back({{TerminalInput::kNothing, 0}, 0});
    } else if (tag == 0xF1) {
      items.push_back({{TerminalInput::kKey, reader.Bytes(2)}, 0});
    } else if (tag == 0xF2) {
      items.push_back({Char(reader.Bytes(3)), 0});
    } else if (tag == 0xF3) {
      items.push_back({Char(reader.Byte()), 0});
    } else if (tag < 0xFF) {
      items.push_back({{TerminalInput::kKey, kLibraryKeys[tag - 0xF4]}, 0});
    } else {
      SpellSequence(reader, ++sequences, items);
    }
  }
  items.push_back({{TerminalInput::kNothing, 0}, 0});
  return items;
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
  return a.key.is_break == b.key.is_break &&
         (a.key.is_break || (a.key.key == b.key.key && a.key.character == b.key.character));
}

Result FeedOne(KeyDecoder& decoder, const TerminalInput& input) {
  Result result{false, {false, 0, 0}};
  result.done = decoder.Feed(input, &result.key);
  if (result.done && !result.key.is_break) {
    Check(result.key.key != 0 || result.key.character != 0, "KeyCode 0 handed out as a key");
  }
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
        // Beyond ASCII a character goes with its code point, key or none.
        const bool beyond = input.value >= 0xA0 && input.value <= 0x10FFFF;
        Check(result.done == (expected != 0 || beyond), "a typed character lost or made up");
        if (result.done) {
          Check(!result.key.is_break && result.key.key == expected, "a typed character changed");
          Check(result.key.character == (beyond ? input.value : 0), "a typed character's code point changed");
        }
        Check(!after.Pending(), "a typed character left a sequence open");
      }
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<Item> items = ItemsOf(data, size);
  KeyDecoder decoder;
  KeyDecoder fresh;  // started anew at every silence
  int sequence = 0;        // the well-formed sequence under way
  bool from_idle = false;  // and whether it began with the decoder idle
  int sequence_keys = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const TerminalInput& input = items[i].input;
    const Phase before = PhaseOf(decoder);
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

    if (items[i].sequence != sequence) {
      sequence = items[i].sequence;
      from_idle = before == Phase::kIdle;
      sequence_keys = 0;
    }
    if (sequence != 0 && from_idle) {
      sequence_keys += result.done;
      Check(sequence_keys <= 1, "a well-formed sequence gave more than one key");
      const bool last = i + 1 == items.size() || items[i + 1].sequence != sequence;
      Check(last ? after == Phase::kIdle : !result.done && after != Phase::kIdle,
            "a well-formed sequence not read as one");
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
          Check(result.done == (alt != 0) && (!result.done || result.key.key == alt),
                "ESC and a key not its Alt form");
        }
        Check(after != Phase::kAfterEsc, "ESC stayed open");
        break;
      case Phase::kSequence:
        if (loose && input.kind != TerminalInput::kNothing) {
          // The sequence is dropped and the input taken as an idle decoder takes it.
          KeyDecoder idle;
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
