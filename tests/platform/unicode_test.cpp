/*
 * Checks the project's own Unicode routines against slower references. Character classes are
 * compared with utf8proc over the whole code point range, and the fast UTF-8 check with the
 * one-character decoder on random text. A table of short byte strings then settles what may be the
 * start of a character.
 */
#include "platform/unicode.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <random>
#include <string>

#include "platform/cp437.h"

namespace tomeloom {
namespace {

const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// The table made at build time answers as utf8proc does for every code
// point: its three stages share blocks, and a wrong share shows only here.
TEST(CharClass, AgreesWithUtf8procOnEveryCodePoint) {
  int wrong = 0;
  // Stops after ten disagreements, so a badly built table does not flood the output.
  for (char32_t cp = 0; cp < kCharClassEnd && wrong < 10; ++cp) {
    const auto id = static_cast<utf8proc_int32_t>(cp);
    // Controls count as one column here, where utf8proc gives them none, so the reference is
    // adjusted before comparing.
    const int width = cp < 0x7F || IsControl(cp) ? 1 : utf8proc_charwidth(id);
    const utf8proc_category_t category = utf8proc_category(id);
    // Printable is whatever remains after unassigned, control, format, surrogate and private-use
    // code points and the line and paragraph separators. Spaces and combining marks therefore
    // count as printable.
    const bool printable = category != UTF8PROC_CATEGORY_CN && category != UTF8PROC_CATEGORY_CC &&
                           category != UTF8PROC_CATEGORY_CF && category != UTF8PROC_CATEGORY_CS &&
                           category != UTF8PROC_CATEGORY_CO && category != UTF8PROC_CATEGORY_ZL &&
                           category != UTF8PROC_CATEGORY_ZP;
    const bool plain = utf8proc_get_property(id)->boundclass == UTF8PROC_BOUNDCLASS_OTHER;
    if (CharWidth(cp) != width || IsPrintable(cp) != printable || IsPlainGraphemeBase(cp) != plain) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(cp) << ": width " << CharWidth(cp) << " for "
                    << width << ", printable " << IsPrintable(cp) << " for " << printable << ", plain base "
                    << IsPlainGraphemeBase(cp) << " for " << plain;
      ++wrong;
    }
  }
}

// The check of long text (64-byte blocks where the processor can) finds what
// the decoder finds, one character at a time: the same answer and the same
// first fault, wherever it stands against the blocks.
TEST(IsValidUtf8, FindsTheFaultThatTheDecoderFinds) {
  // Pieces of different byte lengths shift what follows, so characters and faults fall across
  // block edges in many ways.
  static const char* const kPieces[] = {"Ada ", "\xD0\x96", "\xE5\x88\x98", "\xF0\x9F\x98\x80", "\n",
                                        "\xC3\xA9", "\x1A", "                "};
  static const char* const kFaults[] = {"\xC3", "\x80", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80",
                                        "\xE2\x88", "\xF0\x80\x80\x80", "\xFF", "\xE0\x80\x80"};
  std::mt19937 random(5);
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    std::string text;
    const size_t size = 1 + random() % 400;
    while (text.size() < size) text += kPieces[random() % std::size(kPieces)];
    // One round in four stays valid. A fault may land inside a character and move the first bad
    // byte: 0x80 put after the E5 of E5 88 98 makes E5 80 88, which is valid, and leaves 98 as the
    // fault. The decoder, not the insertion point, therefore gives the expected place.
    if (round % 4 != 0) text.insert(random() % (text.size() + 1), kFaults[random() % std::size(kFaults)]);
    // The text's size stands for no fault found.
    size_t expected_bad = text.size();
    for (size_t i = 0; i < text.size();) {
      const Utf8Char c = DecodeUtf8(Bytes(text) + i, text.size() - i);
      if (!c.valid) {
        expected_bad = i;
        break;
      }
      i += c.length;
    }
    size_t bad = 0;
    EXPECT_EQ(IsValidUtf8(Bytes(text), text.size(), &bad), expected_bad == text.size());
    // For valid text the value left in bad is not compared.
    if (expected_bad < text.size()) {
      EXPECT_EQ(bad, expected_bad);
    }
  }
}

TEST(IsUtf8Prefix, StopsAtTheFirstByteThatCannotBelong) {
  struct Case {
    const char* name;
    std::string bytes;
    bool prefix;
  };
  // A whole character counts as a prefix of itself. The second byte can already rule one out: E0
  // needs at least A0 after it, ED at most 9F and F4 at most 8F, so E0 80, ED A0 and F4 90 fail
  // before the character is complete.
  const Case kCases[] = {
      {"any lead alone", "\xF0", true},
      {"a whole character", "\xE2\x96\x93", true},
      {"four bytes begun", "\xF0\x9F\x98", true},
      {"overlong three bytes", "\xE0\x80", false},
      {"a surrogate", "\xED\xA0", false},
      {"past U+10FFFF", "\xF4\x90", false},
      {"no continuation", "\xC3" "a", false},
      {"a continuation byte is no lead", "\x80", false},
      {"longer than the lead says", "\xC3\xA9\x80", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsUtf8Prefix(Bytes(c.bytes), c.bytes.size()), c.prefix);
  }
}

}  // namespace
}  // namespace tomeloom
