#include "platform/unicode.h"

#include "platform/utf8_blocks.h"

#include <algorithm>

// utf8proc's tables give every property, widths and printability through
// the table made from them at build time (CharClass); the decoder is ours so
// that an ill-formed byte is one byte, shown and kept, never a lost character.

#include <utf8proc.h>

#include <vector>

namespace tomeloom {

int Utf8Length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

Utf8Char DecodeUtf8(const uint8_t* bytes, size_t n) {
  const uint8_t lead = bytes[0];
  const int length = Utf8Length(lead);
  const Utf8Char bad = {lead, 1, false};
  if (length == 1) return {lead, 1, true};
  if (length == 0 || n < static_cast<size_t>(length)) return bad;
  // The second byte's range excludes overlong forms, surrogates and code
  // points past U+10FFFF.
  uint8_t low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (bytes[1] < low || bytes[1] > high) return bad;
  char32_t cp = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return bad;
    cp = cp << 6 | (bytes[i] & 0x3F);
  }
  return {cp, static_cast<uint8_t>(length), true};
}

bool IsUtf8Prefix(const uint8_t* bytes, size_t n) {
  const int length = Utf8Length(bytes[0]);
  if (length == 0 || n > static_cast<size_t>(length)) return false;
  if (n == 1) return true;
  // Past the second byte any continuation byte fits: completed so, a good
  // start decodes.
  uint8_t whole[4] = {0x80, 0x80, 0x80, 0x80};
  __builtin_memcpy(whole, bytes, n);
  return DecodeUtf8(whole, static_cast<size_t>(length)).valid;
}

bool IsValidUtf8(const uint8_t* bytes, size_t n, size_t* bad) {
  bool high = false;
  size_t i = ValidUtf8Blocks(bytes, n, -1, &high);
  // On from the start of the character that the blocks cut.
  for (size_t k = 1; k <= 3 && k <= i; ++k) {
    const uint8_t b = bytes[i - k];
    if (b < 0x80) break;
    if (b >= 0xC0) {
      i -= k;
      break;
    }
  }
  while (i < n) {
    const uint8_t lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      // Runs of ASCII eight bytes at a time: most text is mostly ASCII.
      while (i + 8 <= n) {
        uint64_t word;
        __builtin_memcpy(&word, bytes + i, 8);
        if (word & 0x8080808080808080ull) break;
        i += 8;
      }
      continue;
    }
    // Two- and three-byte characters (every script but the rarest) without
    // a call; the rest, and every fault, as DecodeUtf8 takes them.
    if (lead >= 0xC2 && lead <= 0xDF && i + 1 < n && (bytes[i + 1] & 0xC0) == 0x80) {
      i += 2;
      continue;
    }
    if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && i + 2 < n && (bytes[i + 1] & 0xC0) == 0x80 &&
        (bytes[i + 2] & 0xC0) == 0x80) {
      i += 3;
      continue;
    }
    Utf8Char c = DecodeUtf8(bytes + i, n - i);
    if (!c.valid) {
      if (bad) *bad = i;
      return false;
    }
    i += c.length;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int CharWidth(char32_t cp) {
  if (cp < 0x7F) return 1;
  return CharClass(cp) & kCharWidth;
}

bool IsGraphemeBreak(char32_t prev, char32_t next, int32_t* state) {
  return utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev),
                                          static_cast<utf8proc_int32_t>(next), state);
}

bool IsPlainGraphemeBase(char32_t cp) { return (CharClass(cp) & kCharPlainBase) != 0; }

char32_t FoldCase(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  // Simple folding is lower case for all but a few characters whose lower
  // case folds further (the final sigma, the Cherokee small letters).
  utf8proc_int32_t folded[4];
  utf8proc_int32_t last = 0;
  utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(cp), folded, 4,
                                               UTF8PROC_CASEFOLD, &last);
  if (n == 1) return static_cast<char32_t>(folded[0]);
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}

namespace {

// The few characters that fold to a character whose upper, lower or title
// case they are not (the Kelvin sign, the long s, the final sigma, ...), as
// (character, fold). Found once, when a search first needs them: case lives
// below U+20000, and the property table tells at once which characters fold.
struct FoldedFrom {
  char32_t from;
  char32_t fold;
};

const std::vector<FoldedFrom>& OddFolds() {
  static const std::vector<FoldedFrom> odd = [] {
    std::vector<FoldedFrom> found;
    for (char32_t c = 0; c < 0x20000; ++c) {
      if (utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->casefold_seqindex == UINT16_MAX) continue;
      const char32_t fold = FoldCase(c);
      const auto f = static_cast<utf8proc_int32_t>(fold);
      if (fold != c && static_cast<char32_t>(utf8proc_toupper(f)) != c &&
          static_cast<char32_t>(utf8proc_tolower(f)) != c && static_cast<char32_t>(utf8proc_totitle(f)) != c) {
        found.push_back({c, fold});
      }
    }
    return found;
  }();
  return odd;
}

}  // namespace

int CaseVariants(char32_t cp, char32_t (&variants)[kMaxCaseVariants]) {
  const char32_t fold = FoldCase(cp);
  int count = 0;
  auto add = [&](char32_t c) {
    if (count == kMaxCaseVariants || FoldCase(c) != fold) return;
    for (int i = 0; i < count; ++i) {
      if (variants[i] == c) return;
    }
    variants[count++] = c;
  };
  add(fold);
  if (fold < 0x80) {
    if (fold >= 'a' && fold <= 'z') add(fold - 0x20);
  } else {
    const auto f = static_cast<utf8proc_int32_t>(fold);
    add(static_cast<char32_t>(utf8proc_toupper(f)));
    add(static_cast<char32_t>(utf8proc_totitle(f)));
    add(static_cast<char32_t>(utf8proc_tolower(f)));
  }
  for (const FoldedFrom& odd : OddFolds()) {
    if (odd.fold == fold) add(odd.from);
  }
  return count;
}

int FoldDecomposed(char32_t cp, char32_t* out, int max) {
  if (max <= 0) return 0;
  if (cp < 0x80) {
    out[0] = (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    return 1;
  }
  utf8proc_int32_t parts[8];
  utf8proc_int32_t last = 0;
  utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(cp), parts, 8,
                                               static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD),
                                               &last);
  if (n <= 0) {
    out[0] = cp;
    return 1;
  }
  const int kept = static_cast<int>(std::min<utf8proc_ssize_t>(n, std::min(max, 8)));
  for (int k = 0; k < kept; ++k) out[k] = static_cast<char32_t>(parts[k]);
  return kept;
}

bool IsUpperCase(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LT;
}

char32_t LowerCase(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}

char32_t TitleCase(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  return static_cast<char32_t>(utf8proc_totitle(static_cast<utf8proc_int32_t>(cp)));
}

bool IsLowerCase(char32_t cp) {
  if (cp < 0x80) return cp >= 'a' && cp <= 'z';
  return utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_LL;
}

bool IsLetter(char32_t cp) {
  if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

std::string FoldCaseUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  size_t i = 0;
  while (i < utf8.size()) {
    Utf8Char c = DecodeUtf8(bytes + i, utf8.size() - i);
    if (c.valid) {
      AppendUtf8(out, FoldCase(c.code_point));
    } else {
      out += static_cast<char>(bytes[i]);
    }
    i += c.length;
  }
  return out;
}

bool HasUpperCase(std::string_view utf8) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  size_t i = 0;
  while (i < utf8.size()) {
    Utf8Char c = DecodeUtf8(bytes + i, utf8.size() - i);
    if (c.valid && IsUpperCase(c.code_point)) return true;
    i += c.length;
  }
  return false;
}

bool IsPrintable(char32_t cp) { return (CharClass(cp) & kCharPrintable) != 0; }

}  // namespace tomeloom
