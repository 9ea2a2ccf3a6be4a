#include "app/catalogue_skim.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/unicode.h"

namespace tomeloom {
namespace {

// Lines of ASCII, UTF-8 and line ends of every kind, markers among them, and
// now and then a byte that breaks the UTF-8.
std::string RandomCatalogueBytes(std::mt19937& random, size_t size, bool faults) {
  static const char* const kPieces[] = {"Ada ", "\xD0\x96", "\xE5\x88\x98", "\xF0\x9F\x98\x80", "\r\n",
                                        "\n", "\r", "\xFB\xFC", "\xE2\x88\x9A\xE2\x81\xBF", "[C] ",
                                        "\xC3\xA9", "                ", "\xFF\x1E"};
  static const char* const kFaults[] = {"\xC3", "\x80", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80",
                                        "\xE2\x88", "\xF0\x80\x80\x80", "\xFF"};
  std::string out;
  while (out.size() < size) {
    if (faults && random() % 97 == 0) {
      out += kFaults[random() % std::size(kFaults)];
    } else {
      out += kPieces[random() % std::size(kPieces)];
    }
  }
  return out;
}

TEST(SkimLines, StopsWhereTheByteByByteFormStops) {
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    std::string bytes = RandomCatalogueBytes(random, 1 + random() % 700, false);
    size_t from = random() % 3;  // any alignment
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data()) + from;
    size_t n = bytes.size() - from;
    uint64_t ends = 0, ends_by_byte = 0;
    EXPECT_EQ(SkimLines(data, n, &ends), SkimLinesByByte(data, n, &ends_by_byte));
    EXPECT_EQ(ends, ends_by_byte);
  }
}

TEST(SkimLines, PassesBookLinesAndStopsAtAPossibleMarker) {
  std::string book(100, 'b');
  std::string bytes = book + "\r\n" + book + "\n" + book + "\r" + "\xE2\x88\x9A rest\n";
  uint64_t ends = 0;
  EXPECT_EQ(SkimLines(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &ends), 304u);
  EXPECT_EQ(ends, 3u);
  // A CR at the very end may yet have its LF: the line is not known to end.
  bytes = book + "\n" + book + "\r";
  EXPECT_EQ(SkimLines(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &ends), 101u);
  EXPECT_EQ(ends, 1u);
  // A line that holds a colour escape is told from its start, wherever the
  // escape stands in it.
  bytes = book + "\n" + book + book + "\xFF\x1C" + book + "\n" + book + "\n";
  EXPECT_EQ(SkimLines(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &ends), 101u);
  EXPECT_EQ(ends, 1u);
}

// The blocks found valid are valid, once the character they cut is left to
// the byte-by-byte check; with no fault every whole block is taken.
TEST(Utf8BlocksValid, TakesOnlyWhatTheDecoderTakes) {
  std::mt19937 random(11);
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    const bool faults = round % 2 == 1;
    std::string bytes = RandomCatalogueBytes(random, 64 + random() % 900, faults);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    bool high = false;
    size_t blocks = Utf8BlocksValid(data, bytes.size(), &high);
    if (!SkimHasAvx2()) {
      EXPECT_EQ(blocks, 0u);
      continue;
    }
    EXPECT_EQ(blocks % 64, 0u);
    size_t cut = blocks;
    for (size_t k = 1; k <= 3 && k <= blocks; ++k) {
      if (data[blocks - k] < 0x80) break;
      if (data[blocks - k] >= 0xC0) {
        cut = blocks - k;
        break;
      }
    }
    size_t bad = 0;
    bool valid = IsValidUtf8(data, bytes.size(), &bad);
    if (!valid) {
      EXPECT_LE(cut, bad);
    }
    EXPECT_TRUE(IsValidUtf8(data, cut));
    size_t whole = bytes.size() / 64 * 64;
    if (valid || bad >= whole) {
      EXPECT_EQ(blocks, whole);
    }
    bool any_high = false;
    for (size_t i = 0; i < blocks; ++i) any_high = any_high || data[i] >= 0x80;
    EXPECT_EQ(high, any_high);
  }
}

// The blocks stop before the one that holds a 0x1A, wherever it stands in it,
// so that the same pass finds where the text ends.
TEST(Utf8BlocksValid, StopsBeforeABlockThatHoldsA1A) {
  if (!SkimHasAvx2()) GTEST_SKIP() << "no AVX2: the bytes are checked one by one";
  for (size_t at : {0u, 31u, 32u, 63u, 64u, 100u, 255u}) {
    SCOPED_TRACE(at);
    std::string bytes(320, 'a');
    bytes[at] = '\x1A';
    bool high = false;
    EXPECT_EQ(Utf8BlocksValid(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &high), at / 64 * 64);
  }
}

}  // namespace
}  // namespace tomeloom
