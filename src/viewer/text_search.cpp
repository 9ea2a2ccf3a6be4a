#include "viewer/text_search.h"

// A search never looks at the file's bytes as such but at their text: escapes
// left out, letters folded when case is ignored, and, for a text that holds a
// CR, the CR of each CR LF left out. Each read of chunk_bytes becomes text and
// is searched with memmem (or its like, FindBytes). The last length - 1 bytes of text are carried in
// front of the next piece, so a match over the edge of a read is found whole,
// however many escapes lie inside it. Where the text came from is kept as runs
// (text index, read index), one for each stretch between bytes left out; a
// read with more escapes than runs is turned into text in several pieces.
// A read without 0xFF, searched for an exact text, is searched where it was
// read and nothing is copied: the usual case, and the fastest.
//
// A UTF-8 text ignoring case is matched as a row of characters, each with
// every form that folds as it does (CaseVariants), never by folding the file:
// the scan looks for the last bytes of the forms of one of them, the one
// whose bytes are rarest in the file's first read, and each place found is
// checked, back to the text's first character and on to its last. A form
// that is a whole character is never the start or the end of another, so
// each character matches at most one way there.
//
// Escapes are read as the screen reads them (EscapeCharacterFollows). In
// UTF-8 whether a byte is an escape's attribute depends only on the 0xFF bytes
// right before it: after an odd number of them it is one. In code page 437 the
// byte after an attribute is text whatever it is, so a search that starts
// inside a line looks back to where the reading is plain: an LF, or two bytes
// that are not 0xFF.
//
// Backward, reads go from from_offset towards the start of the file. Each is
// searched forward for its last match, with the first length - 1 text bytes
// after it (taken from the read searched before) put behind it, for a match
// that starts in it and ends past its edge.

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/unicode.h"
#include "screen/row_rule.h"
#include "screen/styled_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tomeloom {

// One character of the text: the bytes of each of its forms.
struct CaseForm {
  uint8_t length;
  uint8_t bytes[4];
};

struct CaseBlindChar {
  uint8_t count = 0;
  uint8_t shortest = 4;
  uint8_t longest = 0;
  CaseForm forms[kMaxCaseVariants] = {};
};

struct CaseBlindText {
  std::vector<CaseBlindChar> chars;
};

namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;

SearchSizes sizes;

bool IsCapital(uint8_t c) { return c >= 'A' && c <= 'Z'; }
uint8_t Folded(uint8_t c) { return IsCapital(c) ? static_cast<uint8_t>(c + 0x20) : c; }

// Eight bytes at once. Bit 7 of each sum says ">= 'A'" and "> 'Z'" for the
// byte's low seven bits; no sum carries into the next byte.
uint64_t FoldedWord(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  uint64_t low = w & ~kHigh;
  uint64_t from_a = low + (0x80 - 'A') * kOnes;
  uint64_t past_z = low + (0x7F - 'Z') * kOnes;
  uint64_t capital = ~w & from_a & ~past_z & kHigh;
  return w | (capital >> 2);
}

void CopyFolded(uint8_t* to, const uint8_t* from, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, from + i, 8);
    w = FoldedWord(w);
    std::memcpy(to + i, &w, 8);
  }
  for (; i < n; ++i) to[i] = Folded(from[i]);
}

constexpr size_t kNone = static_cast<size_t>(-1);

using ByteCounts = uint32_t[256];

// How often each byte comes in text of any script, roughly, for a choice
// without the file's bytes to count.
const ByteCounts& TypicalCounts() {
  static const auto counts = [] {
    struct Table {
      ByteCounts n;
    } table{};
    for (int b = 0; b < 256; ++b) {
      uint32_t& n = table.n[b];
      if (b == ' ') {
        n = 64;
      } else if (b >= 'a' && b <= 'z') {
        n = 32;
      } else if ((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '\t' || b == '\n') {
        n = 8;
      } else if (b > 0x20 && b < 0x7F) {
        n = 4;
      } else if (b >= 0x80 && b <= 0xBF) {
        n = 6;  // continuation bytes spread over 64 values
      } else if (b == 0xD0 || b == 0xD1 || (b >= 0xE3 && b <= 0xE9)) {
        n = 64;  // the leads of Cyrillic and of CJK
      } else if (b >= 0xC2 && b <= 0xF4) {
        n = 16;
      } else {
        n = 1;
      }
    }
    return table;
  }();
  return counts.n;
}

// The bytes of the first stretch read, counted.
void CountBytes(const uint8_t* s, size_t n, ByteCounts& counts) {
  uint32_t parts[4][256] = {};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++parts[0][s[i]];
    ++parts[1][s[i + 1]];
    ++parts[2][s[i + 2]];
    ++parts[3][s[i + 3]];
  }
  for (; i < n; ++i) ++parts[0][s[i]];
  for (int b = 0; b < 256; ++b) counts[b] = parts[0][b] + parts[1][b] + parts[2][b] + parts[3][b];
}

// The character the scan looks for: the last bytes of its forms.
struct Anchor {
  size_t index = 0;
  uint8_t bytes[kMaxCaseVariants] = {};
  int count = 0;
  size_t before_shortest = 0;  // the bytes the characters before it cover at least
  size_t before_longest = 0;   // ... and at most
};

Anchor ChooseAnchor(const CaseBlindText& text, const ByteCounts& counts) {
  Anchor best;
  uint64_t best_cost = UINT64_MAX;
  size_t before_shortest = 0;
  size_t before_longest = 0;
  for (size_t i = 0; i < text.chars.size(); ++i) {
    const CaseBlindChar& c = text.chars[i];
    Anchor a;
    a.index = i;
    a.before_shortest = before_shortest;
    a.before_longest = before_longest;
    uint64_t cost = 0;
    for (int f = 0; f < c.count; ++f) {
      const uint8_t last = c.forms[f].bytes[c.forms[f].length - 1];
      if (std::find(a.bytes, a.bytes + a.count, last) != a.bytes + a.count) continue;
      a.bytes[a.count++] = last;
      cost += counts[last];
    }
    // A byte more to compare costs a little, however rare.
    cost = cost * 8 + static_cast<uint64_t>(a.count);
    if (cost < best_cost) {
      best_cost = cost;
      best = a;
    }
    before_shortest += c.shortest;
    before_longest += c.longest;
  }
  return best;
}

// The first of the bytes set[0, count) in [p, end), or null.
const uint8_t* FindAnyByte(const uint8_t* p, const uint8_t* end, const uint8_t* set, int count) {
  if (count == 1) return static_cast<const uint8_t*>(std::memchr(p, set[0], static_cast<size_t>(end - p)));
#if defined(__SSE2__)
  const __m128i b0 = _mm_set1_epi8(static_cast<char>(set[0]));
  const __m128i b1 = _mm_set1_epi8(static_cast<char>(set[1]));
  const __m128i b2 = _mm_set1_epi8(static_cast<char>(set[count > 2 ? 2 : 1]));
  const __m128i b3 = _mm_set1_epi8(static_cast<char>(set[count > 3 ? 3 : 1]));
  auto any = [&](__m128i x) {
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, b0), _mm_cmpeq_epi8(x, b1)),
                        _mm_or_si128(_mm_cmpeq_epi8(x, b2), _mm_cmpeq_epi8(x, b3)));
  };
  for (; end - p >= 32; p += 32) {
    const __m128i x = any(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m128i y = any(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(x)) |
                          static_cast<unsigned>(_mm_movemask_epi8(y)) << 16;
    if (mask != 0) return p + __builtin_ctz(mask);
  }
#endif
  for (; p < end; ++p) {
    for (int k = 0; k < count; ++k) {
      if (*p == set[k]) return p;
    }
  }
  return nullptr;
}

bool SameBytes(const uint8_t* s, const CaseForm& form) {
  for (int i = 0; i < form.length; ++i) {
    if (s[i] != form.bytes[i]) return false;
  }
  return true;
}

// The bytes of c's form that starts at s[at] (within n), or 0.
int FormStartingAt(const CaseBlindChar& c, const uint8_t* s, size_t at, size_t n) {
  for (int f = 0; f < c.count; ++f) {
    if (at + c.forms[f].length <= n && SameBytes(s + at, c.forms[f])) return c.forms[f].length;
  }
  return 0;
}

// The bytes of c's form that ends just before s[end] and starts at lowest or
// after, or 0.
int FormEndingAt(const CaseBlindChar& c, const uint8_t* s, size_t end, size_t lowest) {
  for (int f = 0; f < c.count; ++f) {
    const size_t length = c.forms[f].length;
    if (end >= lowest + length && SameBytes(s + end - length, c.forms[f])) return static_cast<int>(length);
  }
  return 0;
}

// The match in s[0, n) that starts first at from or after: its start, and
// *match_end after it; kNone when there is none.
size_t FindCaseBlind(const CaseBlindText& text, const Anchor& anchor, const uint8_t* s, size_t n, size_t from,
                     size_t* match_end) {
  const std::vector<CaseBlindChar>& chars = text.chars;
  const CaseBlindChar& a = chars[anchor.index];
  size_t best = kNone;
  size_t best_end = 0;
  for (size_t pos = from + anchor.before_shortest + a.shortest - 1; pos < n;) {
    const uint8_t* hit = FindAnyByte(s + pos, s + n, anchor.bytes, anchor.count);
    if (!hit) break;
    const size_t p = static_cast<size_t>(hit - s);
    // A match that starts before the best one has its anchor before here.
    if (best != kNone && p >= best + anchor.before_longest + a.longest) break;
    pos = p + 1;
    for (int f = 0; f < a.count; ++f) {
      const CaseForm& form = a.forms[f];
      if (form.bytes[form.length - 1] != s[p] || p + 1 < from + form.length) continue;
      size_t start = p + 1 - form.length;
      if (!SameBytes(s + start, form)) continue;
      bool whole = true;
      for (size_t i = anchor.index; whole && i-- > 0;) {
        const int length = FormEndingAt(chars[i], s, start, from);
        whole = length > 0;
        start -= static_cast<size_t>(length);
      }
      size_t end = p + 1;
      for (size_t i = anchor.index + 1; whole && i < chars.size(); ++i) {
        const int length = FormStartingAt(chars[i], s, end, n);
        whole = length > 0;
        end += static_cast<size_t>(length);
      }
      if (whole && start < best) {
        best = start;
        best_end = end;
      }
    }
  }
  if (best != kNone) *match_end = best_end;
  return best;
}

// A UTF-8 text's characters with their forms; a byte that is no part of a
// character is one of its own, with that form only.
std::shared_ptr<const CaseBlindText> CaseBlind(const uint8_t* bytes, size_t n) {
  auto text = std::make_shared<CaseBlindText>();
  for (size_t i = 0; i < n;) {
    Utf8Char c = DecodeUtf8(bytes + i, n - i);
    CaseBlindChar one;
    auto add = [&](const uint8_t* form, size_t length) {
      CaseForm& f = one.forms[one.count++];
      f.length = static_cast<uint8_t>(length);
      std::memcpy(f.bytes, form, length);
      one.shortest = std::min<uint8_t>(one.shortest, f.length);
      one.longest = std::max<uint8_t>(one.longest, f.length);
    };
    if (c.valid) {
      char32_t variants[kMaxCaseVariants];
      const int count = CaseVariants(c.code_point, variants);
      for (int v = 0; v < count; ++v) {
        std::string utf8;
        AppendUtf8(utf8, variants[v]);
        add(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
      }
    } else {
      add(bytes + i, 1);
    }
    text->chars.push_back(one);
    i += c.length;
  }
  return text;
}

// memmem for a text of two bytes or more: where the processor has AVX2, 32
// places at a time are kept that hold the text's first and last bytes, and
// only those are compared whole. Texts rarely begin and end with bytes that
// often stand that far apart, so few are compared.
#if defined(__x86_64__)
__attribute__((target("avx2"))) const uint8_t* FindBytesAvx2(const uint8_t* s, size_t n, const uint8_t* p,
                                                              size_t m) {
  const __m256i first = _mm256_set1_epi8(static_cast<char>(p[0]));
  const __m256i last = _mm256_set1_epi8(static_cast<char>(p[m - 1]));
  size_t i = 0;
  for (; i + m - 1 + 32 <= n; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + m - 1));
    auto mask = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
    while (mask != 0) {
      const auto bit = static_cast<size_t>(__builtin_ctz(mask));
      if (std::memcmp(s + i + bit + 1, p + 1, m - 2) == 0) return s + i + bit;
      mask &= mask - 1;
    }
  }
  return static_cast<const uint8_t*>(memmem(s + i, n - i, p, m));
}
#endif

const void* FindBytes(const uint8_t* s, size_t n, const uint8_t* p, size_t m) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && m >= 2 && n >= m) return FindBytesAvx2(s, n, p, m);
#endif
  return memmem(s, n, p, m);
}

// The first match in s[0, n) that starts at from or after, by its start, and
// *end after it; kNone when there is none.
size_t FindIn(const SearchPattern& pattern, const Anchor& anchor, const uint8_t* s, size_t n, size_t from,
              size_t* end) {
  if (pattern.case_blind) return FindCaseBlind(*pattern.case_blind, anchor, s, n, from, end);
  const size_t m = static_cast<size_t>(pattern.length);
  if (from >= n) return kNone;
  const void* hit = FindBytes(s + from, n - from, pattern.bytes, m);
  if (!hit) return kNone;
  const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - s);
  *end = at + m;
  return at;
}

// Where a stretch of text begins: its index in the piece's text and in the read.
struct TextRun {
  uint32_t text;
  uint32_t raw;
};

struct TextRules {
  bool fold;
  bool drop_cr;
  bool character_follows;  // EscapeCharacterFollows
  bool reads_markup;
};

TextRules RulesOf(const SearchPattern& pattern) {
  return {!pattern.exact_case && !pattern.case_blind, pattern.holds_cr,
          EscapeCharacterFollows(pattern.encoding), pattern.reads_markup};
}

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBackspace = 0x08;

// Where the reading of escapes stands before a byte.
enum class EscapeState : uint8_t {
  kText,
  kAttribute,  // after an escape's 0xFF
  kCharacter,  // after its attribute, in code page 437: the byte is text, 0xFF too
};

EscapeState StateAfter(EscapeState state, uint8_t byte, bool character_follows) {
  switch (state) {
    case EscapeState::kAttribute:
      return byte != kLineFeed && character_follows ? EscapeState::kCharacter : EscapeState::kText;
    case EscapeState::kCharacter:
      return EscapeState::kText;
    case EscapeState::kText:
      break;
  }
  return byte == kColourEscape ? EscapeState::kAttribute : EscapeState::kText;
}

// raw[index], or next at end (the byte after the read, -1 past the file's end).
int ByteAt(const uint8_t* raw, size_t index, size_t end, int next) { return index < end ? raw[index] : next; }

// The first CR in raw[from, stop) that an LF follows, or stop.
size_t CrOfCrLf(const uint8_t* raw, size_t from, size_t stop, size_t end, int next) {
  while (from < stop) {
    const void* cr = std::memchr(raw + from, kCarriageReturn, stop - from);
    if (!cr) return stop;
    size_t at = static_cast<size_t>(static_cast<const uint8_t*>(cr) - raw);
    if (ByteAt(raw, at + 1, end, next) == kLineFeed) return at;
    from = at + 1;
  }
  return stop;
}

// Appends the text of raw[r, end) at out + length, one run per stretch, and
// stops early when run_count reaches run_cap; returns where it stopped.
// escape: where the reading of escapes stands before raw[r], and after.
size_t BuildText(const uint8_t* raw, size_t r, size_t end, int next, TextRules rules, EscapeState& escape,
                 uint8_t* out, size_t& length, TextRun* runs, size_t& run_count, size_t run_cap) {
  while (r < end) {
    if (escape == EscapeState::kAttribute) {
      escape = StateAfter(escape, raw[r], rules.character_follows);
      // The line end is never an attribute: the escape stands alone.
      if (raw[r] != kLineFeed) {
        ++r;
        continue;
      }
    }
    size_t scan = r;
    if (escape == EscapeState::kCharacter) {
      escape = EscapeState::kText;
      scan = r + 1;
    }
    const void* lead = std::memchr(raw + scan, kColourEscape, end - scan);
    size_t stop = lead ? static_cast<size_t>(static_cast<const uint8_t*>(lead) - raw) : end;
    while (r < stop) {
      size_t text_end = rules.drop_cr ? CrOfCrLf(raw, r, stop, end, next) : stop;
      if (text_end > r) {
        if (run_count == run_cap) return r;
        runs[run_count++] = {static_cast<uint32_t>(length), static_cast<uint32_t>(r)};
        if (rules.fold) {
          CopyFolded(out + length, raw + r, text_end - r);
        } else {
          std::memcpy(out + length, raw + r, text_end - r);
        }
        length += text_end - r;
      }
      r = text_end < stop ? text_end + 1 : stop;
    }
    if (stop < end) {
      escape = EscapeState::kAttribute;
      r = stop + 1;
    }
  }
  return r;
}

// The run that holds text byte u, and u's index in the read.
size_t RunOf(const TextRun* runs, size_t run_count, size_t u) {
  const TextRun* after =
      std::upper_bound(runs, runs + run_count, u, [](size_t value, const TextRun& r) { return value < r.text; });
  return static_cast<size_t>(after - runs) - 1;
}
size_t RawIndex(const TextRun* runs, size_t run_count, size_t u) {
  const TextRun& run = runs[RunOf(runs, run_count, u)];
  return run.raw + (u - run.text);
}

// The first ESC or BS in raw[from, end), or end.
size_t NextMarkup(const uint8_t* raw, size_t from, size_t end) {
  static const uint8_t kMarkup[] = {kEsc, kBackspace};
  const uint8_t* hit = FindAnyByte(raw + from, raw + end, kMarkup, 2);
  return hit ? static_cast<size_t>(hit - raw) : end;
}

// The text of one line's bytes raw[r, end) that hold markup: what a row
// shows of them (ReadStyledText), then read as any text, each run cut where
// the shown bytes skip over source bytes. False, with nothing appended, when
// the runs do not fit in run_cap and others came before; a line alone that
// needs more makes room.
bool BuildShownLine(const uint8_t* raw, size_t r, size_t end, int next, TextRules rules, EscapeState& escape,
                    uint8_t* out, size_t& length, std::vector<TextRun>& runs, size_t& run_count, size_t run_cap) {
  static StyledText styled;
  static std::vector<TextRun> shown_runs;
  static std::vector<TextRun> line_runs;
  ReadStyledText(RowCode::kUtf8, raw + r, static_cast<uint32_t>(end - r), CellStyle{}, CellStyle{}, styled);
  const auto* shown = reinterpret_cast<const uint8_t*>(styled.shown.data());
  const size_t shown_length = styled.shown.size();
  shown_runs.resize(shown_length + 1);
  size_t shown_count = 0;
  size_t line_length = length;
  EscapeState line_escape = escape;
  BuildText(shown, 0, shown_length, next, rules, line_escape, out, line_length, shown_runs.data(), shown_count,
            shown_runs.size());
  line_runs.clear();
  for (size_t k = 0; k < shown_count; ++k) {
    const size_t text_end = k + 1 < shown_count ? shown_runs[k + 1].text : line_length;
    for (size_t t = shown_runs[k].text, i = shown_runs[k].raw; t < text_end; ++t, ++i) {
      const uint32_t source = static_cast<uint32_t>(r) + styled.source[i];
      if (t == shown_runs[k].text || source != styled.source[i - 1] + r + 1) {
        line_runs.push_back({static_cast<uint32_t>(t), source});
      }
    }
  }
  if (run_count + line_runs.size() > run_cap && run_count > 0) return false;
  if (run_count + line_runs.size() > runs.size()) runs.resize(run_count + line_runs.size());
  std::copy(line_runs.begin(), line_runs.end(), runs.begin() + static_cast<ptrdiff_t>(run_count));
  run_count += line_runs.size();
  length = line_length;
  escape = line_escape;
  return true;
}

// BuildText, with the lines that hold markup read as a row shows them where
// the rules say so. Lines without markup go through BuildText in one piece.
size_t BuildAnyText(const uint8_t* raw, size_t r, size_t end, int next, TextRules rules, EscapeState& escape,
                    uint8_t* out, size_t& length, std::vector<TextRun>& runs, size_t& run_count, size_t run_cap) {
  if (!rules.reads_markup) {
    return BuildText(raw, r, end, next, rules, escape, out, length, runs.data(), run_count, run_cap);
  }
  // A line with markup alone may have taken more than run_cap.
  auto plain = [&](size_t from, size_t to, int after) {
    return BuildText(raw, from, to, after, rules, escape, out, length, runs.data(), run_count,
                     std::max(run_cap, run_count));
  };
  while (r < end) {
    const size_t markup = NextMarkup(raw, r, end);
    if (markup == end) return plain(r, end, next);
    const void* lf_before = memrchr(raw + r, kLineFeed, markup - r);
    const size_t line = lf_before ? static_cast<size_t>(static_cast<const uint8_t*>(lf_before) - raw) + 1 : r;
    if (line > r) {
      const int after = line < end ? raw[line] : next;
      const size_t stop = plain(r, line, after);
      if (stop < line) return stop;
      r = line;
    }
    const void* lf = std::memchr(raw + markup, kLineFeed, end - markup);
    const size_t line_end = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - raw) + 1 : end;
    const int after = line_end < end ? raw[line_end] : next;
    if (!BuildShownLine(raw, r, line_end, after, rules, escape, out, length, runs, run_count, run_cap)) return r;
    r = line_end;
  }
  return r;
}

// Where a read that ends inside a line holding markup is to end instead:
// after the line end before that line, so that the line is read whole next
// time; end itself when the last line has no markup or starts the read.
size_t WholeLinesEnd(const uint8_t* raw, size_t end) {
  const void* lf = memrchr(raw, kLineFeed, end);
  if (!lf) return end;
  const size_t after = static_cast<size_t>(static_cast<const uint8_t*>(lf) - raw) + 1;
  return after < end && HoldsMarkup(raw + after, static_cast<uint32_t>(end - after)) ? after : end;
}

// Where a read that begins inside a line holding markup is to begin: after
// that line's end, so that the line is read whole with the read before; 0
// when the first line has no markup or fills the read.
size_t WholeLinesStart(const uint8_t* raw, size_t end) {
  const void* lf = std::memchr(raw, kLineFeed, end);
  if (!lf) return 0;
  const size_t line_end = static_cast<size_t>(static_cast<const uint8_t*>(lf) - raw) + 1;
  return HoldsMarkup(raw, static_cast<uint32_t>(line_end)) ? line_end : 0;
}

class Searcher {
 public:
  Searcher(int fd, const SearchPattern& pattern)
      : fd_(fd),
        pattern_(pattern),
        keep_(static_cast<size_t>(pattern.longest_match > 0 ? pattern.longest_match - 1 : 0)),
        chunk_(static_cast<size_t>(sizes.chunk_bytes)),
        run_cap_(static_cast<size_t>(sizes.escape_runs)),
        rules_(RulesOf(pattern)),
        raw_buffer_(new uint8_t[chunk_ + 2 * kMaxMatchBytes]),
        text_buffer_(new uint8_t[chunk_ + 2 * kMaxMatchBytes]),
        runs_(run_cap_),
        raw_(raw_buffer_.get() + kMaxMatchBytes),
        text_(text_buffer_.get() + kMaxMatchBytes),
        carry_(new uint8_t[keep_ + 1]),
        carry_at_(new int64_t[keep_ + 1]),
        head_(new uint8_t[keep_ + 1]),
        head_at_(new int64_t[keep_ + 1]),
        offsets_(new int64_t[keep_ + 1]) {
    if (pattern.case_blind) anchor_ = ChooseAnchor(*pattern.case_blind, TypicalCounts());
  }

  SearchResult Forward(int64_t file_size, int64_t from, const SearchProgress& progress);
  SearchResult Backward(int64_t from, const SearchProgress& progress);

 private:
  size_t BuildPiece(size_t r, size_t end, int next, EscapeState& escape);
  bool PlainRead(size_t end) const;
  void OffsetsOf(size_t t, size_t n, int64_t* out) const;
  void KeepCarry();
  bool ReadHead(int64_t from);
  bool EscapeStateAt(int64_t offset, EscapeState& state);
  SearchResult Found(int64_t start, int64_t end);
  SearchResult Failed() const;
  void ChooseAnchorFor(const uint8_t* bytes, size_t n);
  size_t Find(size_t from, size_t* end) const;

  const int fd_;
  const SearchPattern& pattern_;
  const size_t keep_;  // text bytes carried over an edge: one less than a match
  const size_t chunk_;
  const size_t run_cap_;
  const TextRules rules_;
  // Each has kMaxMatchBytes bytes before the read (for the carry) and after
  // it (for the lookahead byte and the head).
  std::unique_ptr<uint8_t[]> raw_buffer_;
  std::unique_ptr<uint8_t[]> text_buffer_;
  std::vector<TextRun> runs_;  // grows for a line with markup that needs more
  uint8_t* const raw_;
  uint8_t* const text_;

  // The text being searched: carry, then piece, then (backward) head.
  uint8_t* s_ = nullptr;
  size_t carry_len_ = 0;
  size_t piece_end_ = 0;
  size_t s_len_ = 0;
  size_t run_count_ = 0;
  int64_t base_ = 0;  // file offset of raw_[0]

  // keep_ bytes each, with their file offsets.
  std::unique_ptr<uint8_t[]> carry_;
  std::unique_ptr<int64_t[]> carry_at_;
  std::unique_ptr<uint8_t[]> head_;
  std::unique_ptr<int64_t[]> head_at_;
  std::unique_ptr<int64_t[]> offsets_;
  size_t head_len_ = 0;

  Anchor anchor_;  // for a text ignoring case in UTF-8
  bool anchor_counted_ = false;  // chosen by the bytes of the file's first read
};

// The anchor for the file's bytes, from the first read of a search.
void Searcher::ChooseAnchorFor(const uint8_t* bytes, size_t n) {
  if (!pattern_.case_blind || anchor_counted_ || n == 0) return;
  anchor_counted_ = true;
  ByteCounts counts;
  CountBytes(bytes, std::min<size_t>(n, 64 * 1024), counts);
  anchor_ = ChooseAnchor(*pattern_.case_blind, counts);
}

// The first match in s_ that starts at from or after, by its start, and
// *end after it; kNone when there is none.
size_t Searcher::Find(size_t from, size_t* end) const { return FindIn(pattern_, anchor_, s_, s_len_, from, end); }

// Whether n bytes hold a colour escape, an ESC or a BS: one pass for all.
#if defined(__x86_64__)
__attribute__((target("avx2"))) bool HoldsSpecialAvx2(const uint8_t* p, size_t n) {
  const __m256i escape = _mm256_set1_epi8(static_cast<char>(kColourEscape));
  const __m256i esc = _mm256_set1_epi8(static_cast<char>(kEsc));
  const __m256i backspace = _mm256_set1_epi8(static_cast<char>(kBackspace));
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    const __m256i hits = _mm256_or_si256(
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, escape), _mm256_cmpeq_epi8(x, esc)),
                        _mm256_cmpeq_epi8(x, backspace)),
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(y, escape), _mm256_cmpeq_epi8(y, esc)),
                        _mm256_cmpeq_epi8(y, backspace)));
    if (!_mm256_testz_si256(hits, hits)) return true;
  }
  for (; i < n; ++i) {
    if (p[i] == kColourEscape || p[i] == kEsc || p[i] == kBackspace) return true;
  }
  return false;
}
#endif

bool HoldsSpecial(const uint8_t* p, size_t n) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return HoldsSpecialAvx2(p, n);
#endif
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i escape = _mm_set1_epi8(static_cast<char>(kColourEscape));
  const __m128i esc = _mm_set1_epi8(static_cast<char>(kEsc));
  const __m128i backspace = _mm_set1_epi8(static_cast<char>(kBackspace));
  auto any = [&](size_t at) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, escape), _mm_cmpeq_epi8(x, esc)),
                        _mm_cmpeq_epi8(x, backspace));
  };
  for (; i + 64 <= n; i += 64) {
    const __m128i hits = _mm_or_si128(_mm_or_si128(any(i), any(i + 16)), _mm_or_si128(any(i + 32), any(i + 48)));
    if (_mm_movemask_epi8(hits) != 0) return true;
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == kColourEscape || p[i] == kEsc || p[i] == kBackspace) return true;
  }
  return false;
}

// Whether raw_[0, end) is its own text: no colour escape, and no markup
// where it is read.
bool Searcher::PlainRead(size_t end) const {
  if (!rules_.reads_markup) return !std::memchr(raw_, kColourEscape, end);
  return !HoldsSpecial(raw_, end);
}

// The text of raw_[r, end) behind the carry, at s_; returns where it stopped.
size_t Searcher::BuildPiece(size_t r, size_t end, int next, EscapeState& escape) {
  size_t c = carry_len_;
  if (!rules_.fold && !pattern_.holds_cr && escape != EscapeState::kAttribute && r == 0 && PlainRead(end)) {
    escape = EscapeState::kText;
    std::memcpy(raw_ - c, carry_.get(), c);
    runs_[0] = {0, 0};
    run_count_ = 1;
    s_ = raw_ - c;
    piece_end_ = s_len_ = c + end;
    return end;
  }
  std::memcpy(text_ - c, carry_.get(), c);
  size_t length = 0;
  run_count_ = 0;
  size_t stop = BuildAnyText(raw_, r, end, next, rules_, escape, text_, length, runs_, run_count_, run_cap_);
  s_ = text_ - c;
  piece_end_ = s_len_ = c + length;
  return stop;
}

// File offsets of the text bytes s_[t, t + n).
void Searcher::OffsetsOf(size_t t, size_t n, int64_t* out) const {
  size_t k = 0;
  if (t < piece_end_ && run_count_ > 0) k = RunOf(runs_.data(), run_count_, t > carry_len_ ? t - carry_len_ : 0);
  for (size_t i = 0; i < n; ++i, ++t) {
    if (t < carry_len_) {
      out[i] = carry_at_[t];
    } else if (t < piece_end_) {
      size_t u = t - carry_len_;
      while (k + 1 < run_count_ && runs_[k + 1].text <= u) ++k;
      out[i] = base_ + runs_[k].raw + static_cast<int64_t>(u - runs_[k].text);
    } else {
      out[i] = head_at_[t - piece_end_];
    }
  }
}

// The last keep_ text bytes before the head become the carry.
void Searcher::KeepCarry() {
  size_t keep = std::min(keep_, piece_end_);
  size_t from = piece_end_ - keep;
  int64_t* at = offsets_.get();
  OffsetsOf(from, keep, at);
  std::memmove(carry_.get(), s_ + from, keep);
  std::memcpy(carry_at_.get(), at, keep * sizeof at[0]);
  carry_len_ = keep;
}

bool Searcher::EscapeStateAt(int64_t offset, EscapeState& state) {
  uint8_t block[256];
  state = EscapeState::kText;
  if (!rules_.character_follows) {
    int64_t leads = 0;
    for (int64_t at = offset; at > 0;) {
      size_t n = static_cast<size_t>(std::min<int64_t>(sizeof block, at));
      ssize_t got = ReadAtOffset(fd_, block, n, at - static_cast<int64_t>(n));
      if (got < 0) return false;
      if (static_cast<size_t>(got) < n) break;  // offset lies past the end
      size_t i = n;
      while (i > 0 && block[i - 1] == kColourEscape) --i;
      leads += static_cast<int64_t>(n - i);
      if (i > 0) break;
      at -= static_cast<int64_t>(n);
    }
    if (leads % 2 == 1) state = EscapeState::kAttribute;
    return true;
  }
  // Back to where the reading is plain, then forward over what lies between.
  std::vector<uint8_t> between;
  for (int64_t at = offset; at > 0;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(sizeof block, at));
    ssize_t got = ReadAtOffset(fd_, block, n, at - static_cast<int64_t>(n));
    if (got < 0) return false;
    if (static_cast<size_t>(got) < n) return true;  // offset lies past the end
    size_t plain = 0;
    for (size_t i = n; i > 0; --i) {
      const bool line_end = block[i - 1] == kLineFeed;
      const bool two_bytes = i >= 2 && block[i - 1] != kColourEscape && block[i - 2] != kColourEscape;
      if (line_end || two_bytes) {
        plain = i;
        break;
      }
    }
    between.insert(between.end(), std::make_reverse_iterator(block + n), std::make_reverse_iterator(block + plain));
    if (plain > 0) break;
    at -= static_cast<int64_t>(n);
  }
  // between holds the bytes backward; a byte right after a plain place reads as text.
  for (size_t i = between.size(); i > 0; --i) state = StateAfter(state, between[i - 1], true);
  return true;
}

// The first keep_ text bytes from `from` on, for a match that starts before it.
bool Searcher::ReadHead(int64_t from) {
  head_len_ = 0;
  if (keep_ == 0) return true;
  uint8_t before = 0;
  ssize_t read = ReadAtOffset(fd_, &before, 1, from - 1);
  if (read < 0) return false;
  if (read == 0 || before == kLineFeed) return true;  // no match runs over a line start
  EscapeState escape = EscapeState::kText;
  if (!EscapeStateAt(from, escape)) return false;
  carry_len_ = 0;
  for (int64_t pos = from; head_len_ < keep_;) {
    ssize_t got = ReadAtOffset(fd_, raw_, chunk_ + 1, pos);
    if (got < 0) return false;
    size_t end = std::min(static_cast<size_t>(got), chunk_);
    int next = static_cast<size_t>(got) > end ? raw_[end] : -1;
    base_ = pos;
    for (size_t r = 0; r < end && head_len_ < keep_;) {
      r = BuildPiece(r, end, next, escape);
      size_t n = std::min(keep_ - head_len_, piece_end_);
      std::memcpy(head_.get() + head_len_, s_, n);
      OffsetsOf(0, n, head_at_.get() + head_len_);
      head_len_ += n;
    }
    if (static_cast<size_t>(got) <= chunk_) break;
    pos += static_cast<int64_t>(end);
  }
  return true;
}

SearchResult Searcher::Failed() const {
  SearchResult result;
  result.outcome = SearchOutcome::kReadFailed;
  result.error = errno;
  return result;
}

SearchResult Searcher::Found(int64_t start, int64_t end) {
  SearchResult result;
  result.outcome = SearchOutcome::kFound;
  result.match_start = start;
  result.match_end = end;
  // The read at base_ is still in raw_; most lines start inside it.
  if (start > base_) {
    const void* lf = memrchr(raw_, kLineFeed, static_cast<size_t>(start - base_));
    if (lf) {
      result.line_start = base_ + (static_cast<const uint8_t*>(lf) - raw_) + 1;
      return result;
    }
  }
  for (int64_t at = std::min(start, base_); at > 0;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk_), at));
    if (ReadAtOffset(fd_, raw_, n, at - static_cast<int64_t>(n)) != static_cast<ssize_t>(n)) return Failed();
    at -= static_cast<int64_t>(n);
    const void* lf = memrchr(raw_, kLineFeed, n);
    if (lf) {
      result.line_start = at + (static_cast<const uint8_t*>(lf) - raw_) + 1;
      return result;
    }
  }
  result.line_start = 0;
  return result;
}

SearchResult Searcher::Forward(int64_t file_size, int64_t from, const SearchProgress& progress) {
  from = std::max<int64_t>(from, 0);
  if (from >= file_size) return {};
  EscapeState escape = EscapeState::kText;
  if (!EscapeStateAt(from, escape)) return Failed();
  carry_len_ = 0;
  head_len_ = 0;
  int64_t reported = from;
  for (int64_t pos = from; pos < file_size;) {
    size_t end = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk_), file_size - pos));
    size_t lookahead = pos + static_cast<int64_t>(end) < file_size ? 1 : 0;
    ssize_t got = ReadAtOffset(fd_, raw_, end + lookahead, pos);
    if (got < 0) return Failed();
    // A file that shrank ends where its bytes end.
    if (static_cast<size_t>(got) < end) {
      end = static_cast<size_t>(got);
      file_size = pos + got;
    }
    if (rules_.reads_markup && pos + static_cast<int64_t>(end) < file_size) end = WholeLinesEnd(raw_, end);
    int next = static_cast<size_t>(got) > end ? raw_[end] : -1;
    base_ = pos;
    ChooseAnchorFor(raw_, end);
    for (size_t r = 0; r < end;) {
      r = BuildPiece(r, end, next, escape);
      size_t match_end = 0;
      if (size_t t = Find(0, &match_end); t != kNone) {
        int64_t start = 0;
        int64_t last = 0;
        OffsetsOf(t, 1, &start);
        OffsetsOf(match_end - 1, 1, &last);
        return Found(start, last + 1);
      }
      KeepCarry();
    }
    if (end == 0) break;
    pos += static_cast<int64_t>(end);
    if (progress && pos < file_size && pos - reported >= sizes.progress_bytes) {
      reported = pos;
      if (!progress(static_cast<double>(pos - from) / static_cast<double>(file_size - from))) {
        SearchResult result;
        result.outcome = SearchOutcome::kCancelled;
        return result;
      }
    }
  }
  return {};
}

SearchResult Searcher::Backward(int64_t from, const SearchProgress& progress) {
  // From past the end: from the end, where the file's last line may still match.
  struct stat status;
  if (fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) from = std::min<int64_t>(from, status.st_size);
  if (from <= 0) return {};
  if (!ReadHead(from)) return Failed();
  std::unique_ptr<uint8_t[]> next_head(new uint8_t[keep_ + 1]);
  std::unique_ptr<int64_t[]> next_head_at(new int64_t[keep_ + 1]);
  int64_t reported = from;
  for (int64_t b = from; b > 0;) {
    int64_t a = std::max<int64_t>(0, b - static_cast<int64_t>(chunk_));
    size_t end = static_cast<size_t>(b - a);
    ssize_t got = ReadAtOffset(fd_, raw_, end + 1, a);
    if (got < 0) return Failed();
    if (static_cast<size_t>(got) < end) {
      // from_offset lay past the end of the file; no text follows what is read.
      end = static_cast<size_t>(got);
      head_len_ = 0;
    }
    if (rules_.reads_markup && a > 0) {
      const size_t start = WholeLinesStart(raw_, end);
      if (start > 0 && start < end) {
        std::memmove(raw_, raw_ + start, static_cast<size_t>(got) - start);
        got -= static_cast<ssize_t>(start);
        end -= start;
        a += static_cast<int64_t>(start);
      }
    }
    int next = static_cast<size_t>(got) > end ? raw_[end] : -1;
    EscapeState escape = EscapeState::kText;
    if (!EscapeStateAt(a, escape)) return Failed();
    base_ = a;
    ChooseAnchorFor(raw_, end);
    carry_len_ = 0;
    size_t next_head_len = 0;
    bool found = false;
    int64_t best_start = 0;
    int64_t best_last = 0;
    for (size_t r = 0; r < end;) {
      r = BuildPiece(r, end, next, escape);
      if (r == end) {
        std::memcpy(s_ + s_len_, head_.get(), head_len_);
        s_len_ += head_len_;
      }
      size_t last_hit = kNone;
      size_t last_end = 0;
      for (size_t t = 0, match_end = 0; t < piece_end_;) {
        const size_t at = Find(t, &match_end);
        if (at == kNone || at >= piece_end_) break;
        found = true;
        last_hit = at;
        last_end = match_end;
        t = at + 1;
      }
      if (last_hit != kNone) {
        OffsetsOf(last_hit, 1, &best_start);
        OffsetsOf(last_end - 1, 1, &best_last);
      }
      if (next_head_len < keep_) {
        size_t n = std::min(keep_ - next_head_len, piece_end_ - carry_len_);
        std::memcpy(next_head.get() + next_head_len, s_ + carry_len_, n);
        OffsetsOf(carry_len_, n, next_head_at.get() + next_head_len);
        next_head_len += n;
      }
      KeepCarry();
    }
    if (found) return Found(best_start, best_last + 1);
    size_t n = std::min(keep_ - next_head_len, head_len_);
    std::memcpy(next_head.get() + next_head_len, head_.get(), n);
    std::memcpy(next_head_at.get() + next_head_len, head_at_.get(), n * sizeof head_at_[0]);
    head_len_ = next_head_len + n;
    std::memcpy(head_.get(), next_head.get(), head_len_);
    std::memcpy(head_at_.get(), next_head_at.get(), head_len_ * sizeof head_at_[0]);
    if (end == 0) break;
    b = a;
    if (progress && b > 0 && reported - b >= sizes.progress_bytes) {
      reported = b;
      if (!progress(static_cast<double>(from - b) / static_cast<double>(from))) {
        SearchResult result;
        result.outcome = SearchOutcome::kCancelled;
        return result;
      }
    }
  }
  return {};
}

}  // namespace

SearchPattern CompileSearchPattern(std::string_view text, SearchCase rule, TextEncoding encoding) {
  SearchPattern pattern;
  size_t n = std::min<size_t>(text.size(), kMaxSearchLength);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const bool utf8 = encoding == TextEncoding::kUtf8;
  bool capital = utf8 ? HasUpperCase(text.substr(0, n)) : std::any_of(bytes, bytes + n, IsCapital);
  pattern.exact_case = rule == SearchCase::kExact || (rule == SearchCase::kSmart && capital);
  bool impossible = false;
  for (size_t i = 0; i < n; ++i) {
    pattern.bytes[i] = pattern.exact_case || utf8 ? bytes[i] : Folded(bytes[i]);
    pattern.holds_cr |= bytes[i] == kCarriageReturn;
    impossible |= bytes[i] == kLineFeed || bytes[i] == kColourEscape;
  }
  pattern.length = static_cast<int32_t>(n);
  pattern.encoding = encoding;
  pattern.reads_markup = utf8;
  pattern.longest_match = pattern.length;
  pattern.can_match = n > 0 && !impossible;
  if (utf8 && !pattern.exact_case && pattern.can_match) {
    pattern.case_blind = CaseBlind(bytes, n);
    pattern.longest_match = 0;
    for (const CaseBlindChar& c : pattern.case_blind->chars) pattern.longest_match += c.longest;
  }
  return pattern;
}

SearchResult SearchForward(int fd, int64_t file_size, int64_t from_offset, const SearchPattern& pattern,
                           const SearchProgress& progress) {
  if (!pattern.can_match) return {};
  return Searcher(fd, pattern).Forward(file_size, from_offset, progress);
}

SearchResult SearchBackward(int fd, int64_t from_offset, const SearchPattern& pattern,
                            const SearchProgress& progress) {
  if (!pattern.can_match) return {};
  return Searcher(fd, pattern).Backward(from_offset, progress);
}

void FindMatchesInLine(std::span<const uint8_t> line, const SearchPattern& pattern, std::vector<MatchSpan>& spans) {
  spans.clear();
  if (!pattern.can_match || (!pattern.case_blind && line.size() < static_cast<size_t>(pattern.length))) return;
  // A line's text is never longer than the line, and its runs are parted by
  // at least one byte left out.
  static std::vector<uint8_t> text;
  static std::vector<TextRun> runs;
  text.resize(line.size());
  runs.resize(line.size() + 1);
  size_t length = 0;
  size_t run_count = 0;
  EscapeState escape = EscapeState::kText;
  BuildAnyText(line.data(), 0, line.size(), -1, RulesOf(pattern), escape, text.data(), length, runs, run_count,
               runs.size());
  const Anchor anchor = pattern.case_blind ? ChooseAnchor(*pattern.case_blind, TypicalCounts()) : Anchor();
  for (size_t t = 0, end = 0; t < length;) {
    const size_t at = FindIn(pattern, anchor, text.data(), length, t, &end);
    if (at == kNone) break;
    spans.push_back({static_cast<int32_t>(RawIndex(runs.data(), run_count, at)),
                     static_cast<int32_t>(RawIndex(runs.data(), run_count, end - 1) + 1)});
    t = end;
  }
}

void SetSearchSizes(const SearchSizes& wanted) {
  sizes.chunk_bytes = std::max(wanted.chunk_bytes, 1);
  sizes.progress_bytes = std::max(wanted.progress_bytes, 1);
  sizes.escape_runs = std::max(wanted.escape_runs, 1);
}

}  // namespace tomeloom
