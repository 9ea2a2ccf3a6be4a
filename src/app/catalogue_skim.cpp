#include "app/catalogue_skim.h"

// A block's bytes become bit masks (one bit a byte) of the line ends and of
// the bytes that may begin a marker, and the lines are counted with popcount.
// The UTF-8 check is the lookup method of Keiser and Lemire ("Validating
// UTF-8 in less than one instruction per byte", 2021): three table lookups on
// the nibbles of each byte and the one before it give the faults that two
// bytes in a row can show, and the bytes two and three back tell where a
// continuation byte must stand. Both are compiled for AVX2 alone and chosen
// at run time, so the program still runs on a processor without it.

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tomeloom {
namespace {

constexpr uint8_t kMarkerLeadCp437 = 0xFB;
constexpr uint8_t kMarkerLeadUtf8 = 0xE2;
constexpr uint8_t kEscapeByte = 0xFF;  // a colour escape when the line is shown
constexpr uint8_t kEndOfText = 0x1A;

bool MayBeginMarker(uint8_t b) { return b == kMarkerLeadCp437 || b == kMarkerLeadUtf8; }

}  // namespace

size_t SkimLinesByByte(const uint8_t* bytes, size_t n, uint64_t* ends) {
  size_t start = 0;
  uint64_t count = 0;
  if (n > 0 && MayBeginMarker(bytes[0])) {
    *ends = 0;
    return 0;
  }
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = bytes[i];
    if (b == kEscapeByte) break;
    if (b != '\n' && b != '\r') continue;
    size_t next = i + 1;
    if (b == '\r') {
      if (next == n) break;
      if (bytes[next] == '\n') ++next;
    }
    ++count;
    start = next;
    i = next - 1;
    if (start < n && MayBeginMarker(bytes[start])) break;
  }
  *ends = count;
  return start;
}

#if defined(__x86_64__)

namespace {

__attribute__((target("avx2"))) inline uint64_t Mask64(__m256i lo, __m256i hi, __m256i byte) {
  uint32_t a = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, byte)));
  uint32_t b = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, byte)));
  return static_cast<uint64_t>(b) << 32 | a;
}

__attribute__((target("avx2"))) size_t SkimLinesAvx2(const uint8_t* bytes, size_t n, uint64_t* ends) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lead_cp437 = _mm256_set1_epi8(static_cast<char>(kMarkerLeadCp437));
  const __m256i lead_utf8 = _mm256_set1_epi8(static_cast<char>(kMarkerLeadUtf8));
  const __m256i escape = _mm256_set1_epi8(static_cast<char>(kEscapeByte));
  uint64_t count = 0;
  uint64_t carry = 1;     // a line begins at the first byte
  size_t line_start = 0;  // of the line the blocks have reached
  size_t b = 0;
  // A block's last CR needs the byte after it, so a block is taken only
  // while one follows.
  for (; b + 64 < n; b += 64) {
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + b));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + b + 32));
    uint64_t lfs = Mask64(lo, hi, lf);
    uint64_t crs = Mask64(lo, hi, cr);
    uint64_t leads = Mask64(lo, hi, lead_cp437) | Mask64(lo, hi, lead_utf8);
    uint64_t next_lf = lfs >> 1 | static_cast<uint64_t>(bytes[b + 64] == '\n') << 63;
    uint64_t line_ends = lfs | (crs & ~next_lf);
    uint64_t starts = line_ends << 1 | carry;
    uint64_t hits = starts & leads;
    // A line that holds a 0xFF is told too: from its start.
    const uint64_t escapes = Mask64(lo, hi, escape);
    if (escapes != 0) {
      const int k = __builtin_ctzll(escapes);
      const uint64_t up_to = k == 63 ? ~uint64_t{0} : (uint64_t{2} << k) - 1;
      const uint64_t started = starts & up_to;
      if (started == 0) {
        // It began before this block, so before any start in it.
        *ends = count;
        return line_start;
      }
      hits |= uint64_t{1} << (63 - __builtin_clzll(started));
    }
    if (hits != 0) {
      int j = __builtin_ctzll(hits);
      uint64_t before = j == 0 ? 0 : line_ends & ((uint64_t{1} << j) - 1);
      *ends = count + static_cast<uint64_t>(__builtin_popcountll(before));
      return b + static_cast<size_t>(j);
    }
    count += static_cast<uint64_t>(__builtin_popcountll(line_ends));
    carry = line_ends >> 63;
    if (line_ends != 0) line_start = b + 64 - static_cast<size_t>(__builtin_clzll(line_ends));
  }
  // The rest byte by byte, from the start of the line reached: that line's
  // first byte has been looked at already, and begins no marker.
  uint64_t more = 0;
  size_t stop = line_start + SkimLinesByByte(bytes + line_start, n - line_start, &more);
  *ends = count + more;
  return stop;
}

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

__attribute__((target("avx2"))) size_t Utf8BlocksValidAvx2(const uint8_t* bytes, size_t n, bool* high) {
  static const Utf8Tables t = MakeTables();
  __m256i previous = _mm256_setzero_si256();
  __m256i cut_short = _mm256_setzero_si256();  // the block before ends in a character cut short
  __m256i any_high = _mm256_setzero_si256();
  // In the same pass as the check, so the text is read once for both.
  const __m256i end_of_text = _mm256_set1_epi8(kEndOfText);
  size_t b = 0;
  for (; b + 64 <= n; b += 64) {
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + b));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + b + 32));
    __m256i ends = _mm256_or_si256(_mm256_cmpeq_epi8(lo, end_of_text), _mm256_cmpeq_epi8(hi, end_of_text));
    if (!_mm256_testz_si256(ends, ends)) break;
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

bool SkimHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

size_t SkimLines(const uint8_t* bytes, size_t n, uint64_t* ends) {
  return SkimHasAvx2() ? SkimLinesAvx2(bytes, n, ends) : SkimLinesByByte(bytes, n, ends);
}

size_t Utf8BlocksValid(const uint8_t* bytes, size_t n, bool* high) {
  return SkimHasAvx2() ? Utf8BlocksValidAvx2(bytes, n, high) : 0;
}

#else

bool SkimHasAvx2() { return false; }

size_t SkimLines(const uint8_t* bytes, size_t n, uint64_t* ends) { return SkimLinesByByte(bytes, n, ends); }

size_t Utf8BlocksValid(const uint8_t*, size_t, bool*) { return 0; }

#endif

}  // namespace tomeloom
