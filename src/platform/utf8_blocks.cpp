#include "platform/utf8_blocks.h"

// The lookup method of Keiser and Lemire ("Validating UTF-8 in less than one
// instruction per byte", 2021): three table lookups on the nibbles of each
// byte and the one before it give the faults that two bytes in a row can
// show, and the bytes two and three back tell where a continuation byte must
// stand. Compiled for AVX2 alone and chosen at run time, so the program still
// runs on a processor without it.

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tomeloom {

#if defined(__x86_64__)

namespace {

// The tables of the lookup method: each bit a fault that two bytes in a row
// may show.
constexpr uint8_t kTooShort = 1 << 0;    // a lead, then no continuation
constexpr uint8_t kTooLong = 1 << 1;     // ASCII, then a continuation
constexpr uint8_t kOverlong3 = 1 << 2;   // E0, then 80-9F
constexpr uint8_t kTooLarge = 1 << 3;    // F4, then 90-BF; F5 and up
constexpr uint8_t kSurrogate = 1 << 4;   // ED, then A0-BF
constexpr uint8_t kOverlong2 = 1 << 5;   // C0 or C1
constexpr uint8_t kTooLarge1000 = 1 << 6;
constexpr uint8_t kOverlong4 = 1 << 6;   // F0, then 80-8F
constexpr uint8_t kTwoConts = 1 << 7;    // a continuation after a continuation
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

template <int N>
__attribute__((target("avx2"))) inline __m256i Before(__m256i input, __m256i previous) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - N);
}

__attribute__((target("avx2"))) inline __m256i Table(uint8_t t0, uint8_t t1, uint8_t t2, uint8_t t3,
                                                     uint8_t t4, uint8_t t5, uint8_t t6, uint8_t t7,
                                                     uint8_t t8, uint8_t t9, uint8_t t10, uint8_t t11,
                                                     uint8_t t12, uint8_t t13, uint8_t t14, uint8_t t15) {
  return _mm256_setr_epi8(
      static_cast<char>(t0), static_cast<char>(t1), static_cast<char>(t2), static_cast<char>(t3),
      static_cast<char>(t4), static_cast<char>(t5), static_cast<char>(t6), static_cast<char>(t7),
      static_cast<char>(t8), static_cast<char>(t9), static_cast<char>(t10), static_cast<char>(t11),
      static_cast<char>(t12), static_cast<char>(t13), static_cast<char>(t14), static_cast<char>(t15),
      static_cast<char>(t0), static_cast<char>(t1), static_cast<char>(t2), static_cast<char>(t3),
      static_cast<char>(t4), static_cast<char>(t5), static_cast<char>(t6), static_cast<char>(t7),
      static_cast<char>(t8), static_cast<char>(t9), static_cast<char>(t10), static_cast<char>(t11),
      static_cast<char>(t12), static_cast<char>(t13), static_cast<char>(t14), static_cast<char>(t15));
}

struct Utf8Tables {
  __m256i first_high, first_low, second_high, incomplete;
};

__attribute__((target("avx2"))) Utf8Tables MakeTables() {
  constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
  Utf8Tables t;
  // By the high nibble of the first of the two bytes.
  t.first_high = Table(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                       kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
                       kTooShort | kOverlong3 | kSurrogate,
                       kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
  // By its low nibble.
  t.first_low = Table(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
                      kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
                      kLarge | kSurrogate, kLarge, kLarge);
  // By the high nibble of the second.
  constexpr uint8_t k80 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
  constexpr uint8_t k90 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
  constexpr uint8_t kA0 = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;
  t.second_high = Table(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                        kTooShort, k80, k90, kA0, kA0, kTooShort, kTooShort, kTooShort, kTooShort);
  // A block that ends in a character cut short: a lead among its last bytes
  // that wants more than the block has left.
  alignas(32) uint8_t last[32];
  std::memset(last, 0xFF, sizeof last);
  last[29] = 0xF0 - 1;
  last[30] = 0xE0 - 1;
  last[31] = 0xC0 - 1;
  t.incomplete = _mm256_load_si256(reinterpret_cast<const __m256i*>(last));
  return t;
}

// The faults of one 32-byte piece, given the piece before it.
__attribute__((target("avx2"))) inline __m256i Faults(const Utf8Tables& t, __m256i input, __m256i previous) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  __m256i prev1 = Before<1>(input, previous);
  __m256i first_high = _mm256_shuffle_epi8(t.first_high, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
  __m256i first_low = _mm256_shuffle_epi8(t.first_low, _mm256_and_si256(prev1, nibble));
  __m256i second_high = _mm256_shuffle_epi8(t.second_high, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
  __m256i special = _mm256_and_si256(_mm256_and_si256(first_high, first_low), second_high);
  // Where the byte two back is a lead of three or more, or three back of
  // four, a continuation must stand.
  __m256i third = _mm256_subs_epu8(Before<2>(input, previous), _mm256_set1_epi8(0xE0 - 0x80));
  __m256i fourth = _mm256_subs_epu8(Before<3>(input, previous), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  __m256i must = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(must, special);
}

template <bool kStops>
__attribute__((target("avx2"))) size_t ValidBlocksAvx2(const uint8_t* bytes, size_t n, uint8_t stop, bool* high) {
  static const Utf8Tables t = MakeTables();
  __m256i previous = _mm256_setzero_si256();
  __m256i cut_short = _mm256_setzero_si256();  // the block before ends in a character cut short
  __m256i any_high = _mm256_setzero_si256();
  // In the same pass as the check, so the text is read once for both.
  const __m256i stops = _mm256_set1_epi8(static_cast<char>(stop));
  size_t b = 0;
  for (; b + 64 <= n; b += 64) {
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + b));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + b + 32));
    if (kStops) {
      __m256i ends = _mm256_or_si256(_mm256_cmpeq_epi8(lo, stops), _mm256_cmpeq_epi8(hi, stops));
      if (!_mm256_testz_si256(ends, ends)) break;
    }
    __m256i both = _mm256_or_si256(lo, hi);
    __m256i faults;
    if (_mm256_movemask_epi8(both) == 0) {
      // ASCII throughout: only a character cut short before it is wrong.
      faults = cut_short;
    } else {
      faults = _mm256_or_si256(Faults(t, lo, previous), Faults(t, hi, lo));
      cut_short = _mm256_subs_epu8(hi, t.incomplete);
    }
    if (!_mm256_testz_si256(faults, faults)) break;
    any_high = _mm256_or_si256(any_high, both);
    if (_mm256_movemask_epi8(both) == 0) cut_short = _mm256_setzero_si256();
    previous = hi;
  }
  if (_mm256_movemask_epi8(any_high) != 0) *high = true;
  return b;
}

}  // namespace

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

size_t ValidUtf8Blocks(const uint8_t* bytes, size_t n, int stop, bool* high) {
  if (!HasAvx2()) return 0;
  return stop < 0 ? ValidBlocksAvx2<false>(bytes, n, 0, high)
                  : ValidBlocksAvx2<true>(bytes, n, static_cast<uint8_t>(stop), high);
}

#else

bool HasAvx2() { return false; }

size_t ValidUtf8Blocks(const uint8_t*, size_t, int, bool*) { return 0; }

#endif

}  // namespace tomeloom
