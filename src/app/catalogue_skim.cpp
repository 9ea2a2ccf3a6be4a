#include "app/catalogue_skim.h"

// A block's bytes become bit masks (one bit a byte) of the line ends and of
// the bytes that may begin a marker, and the lines are counted with popcount.
// The UTF-8 check is platform/utf8_blocks'. The pass is compiled for AVX2
// alone and chosen at run time, so the program still runs on a processor
// without it.

#include <cstring>

#include "platform/utf8_blocks.h"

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

__attribute__((target("avx2"))) inline uint64_t Mask64(__m256i lo, __m256i hi) {
  uint32_t a = static_cast<uint32_t>(_mm256_movemask_epi8(lo));
  uint32_t b = static_cast<uint32_t>(_mm256_movemask_epi8(hi));
  return static_cast<uint64_t>(b) << 32 | a;
}

__attribute__((target("avx2"))) inline uint64_t Mask64(__m256i lo, __m256i hi, __m256i byte) {
  return Mask64(_mm256_cmpeq_epi8(lo, byte), _mm256_cmpeq_epi8(hi, byte));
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
    // Both leads in one mask, and CRs and 0xFF (rare in most files) only
    // where the block holds one.
    uint64_t leads = Mask64(_mm256_or_si256(_mm256_cmpeq_epi8(lo, lead_cp437), _mm256_cmpeq_epi8(lo, lead_utf8)),
                            _mm256_or_si256(_mm256_cmpeq_epi8(hi, lead_cp437), _mm256_cmpeq_epi8(hi, lead_utf8)));
    const __m256i rare = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(lo, cr), _mm256_cmpeq_epi8(hi, cr)),
                                         _mm256_or_si256(_mm256_cmpeq_epi8(lo, escape), _mm256_cmpeq_epi8(hi, escape)));
    const bool any_rare = !_mm256_testz_si256(rare, rare);
    uint64_t crs = any_rare ? Mask64(lo, hi, cr) : 0;
    uint64_t next_lf = lfs >> 1 | static_cast<uint64_t>(bytes[b + 64] == '\n') << 63;
    uint64_t line_ends = lfs | (crs & ~next_lf);
    uint64_t starts = line_ends << 1 | carry;
    uint64_t hits = starts & leads;
    // A line that holds a 0xFF is told too: from its start.
    const uint64_t escapes = any_rare ? Mask64(lo, hi, escape) : 0;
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

}  // namespace

bool SkimHasAvx2() { return HasAvx2(); }

size_t SkimLines(const uint8_t* bytes, size_t n, uint64_t* ends) {
  return SkimHasAvx2() ? SkimLinesAvx2(bytes, n, ends) : SkimLinesByByte(bytes, n, ends);
}

#else

bool SkimHasAvx2() { return false; }

size_t SkimLines(const uint8_t* bytes, size_t n, uint64_t* ends) { return SkimLinesByByte(bytes, n, ends); }

#endif

size_t Utf8BlocksValid(const uint8_t* bytes, size_t n, bool* high) {
  return ValidUtf8Blocks(bytes, n, kEndOfText, high);
}

}  // namespace tomeloom
