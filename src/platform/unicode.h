// Unicode for the whole program: the one UTF-8 decoder and encoder, and the
// character properties (display width, grapheme clusters, case) that come
// from utf8proc. Nothing else includes utf8proc.h or decodes UTF-8 by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tomeloom {

// One decoded character. A byte that does not begin a well-formed character
// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF,
// or a character cut short by the end of the bytes) gives valid false and
// length 1, with code_point the byte itself: the caller shows or keeps it,
// and the next character starts at the next byte.
struct Utf8Char {
  char32_t code_point;
  uint8_t length;  // 1 to 4
  bool valid;
};

// Decodes the character at the start of bytes[0..n); n must be at least 1.
Utf8Char DecodeUtf8(const uint8_t* bytes, size_t n);
inline Utf8Char DecodeUtf8(std::string_view text) {
  return DecodeUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// How many bytes a character that starts with this lead byte has in all
// (1 for ASCII), or 0 for a byte that begins none.
int Utf8Length(uint8_t lead);

// True when bytes[0..n) (n from 1 to the lead's Utf8Length) are a
// well-formed character or the start of one: for a reader that gets the
// bytes one at a time and stops at the first that cannot belong.
bool IsUtf8Prefix(const uint8_t* bytes, size_t n);

// True when bytes[0..n) is well-formed UTF-8 throughout; otherwise *bad (when
// given) is the offset of the first byte that is not.
bool IsValidUtf8(const uint8_t* bytes, size_t n, size_t* bad = nullptr);

void AppendUtf8(std::string& out, char32_t code_point);

// Columns the character takes on a terminal: 0 for combining marks, joiners
// and other zero-width characters, 2 for wide ones (East Asian, emoji), else 1.
// Control characters are 1 here; callers that show them otherwise decide that.
int CharWidth(char32_t code_point);

// True for C0, DEL and C1 control characters.
constexpr bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// What the row rule and the width and print tests ask of a character, in
// one byte: a table made at build time from utf8proc (tools/
// make_char_classes.cpp), in blocks shared by the characters that answer
// alike, so that a page of text reads a few small blocks of it.
constexpr uint8_t kCharWidth = 0x03;        // its CharWidth
constexpr uint8_t kCharJoins = 0x04;        // joins a letter before it (a mark, ZWJ)
constexpr uint8_t kCharEndsCluster = 0x08;  // what follows starts a new cluster, unless it joins
constexpr uint8_t kCharPrintable = 0x10;    // IsPrintable
constexpr uint8_t kCharPlainBase = 0x20;    // IsPlainGraphemeBase
constexpr uint8_t kCharInTable = 0x80;      // set for every character up to U+10FFFF
// Three stages: a character's 4096 (its plane's part) name a list of 32
// blocks, each block holds the classes of 128 characters.
constexpr int kCharClassShift = 7;
constexpr int kCharClassGroupShift = 12;
constexpr char32_t kCharClassEnd = 0x110000;
extern const uint8_t kCharClassGroups[];  // one per 4096 characters: a list of blocks
extern const uint8_t kCharClassLists[];   // lists of 32 block numbers
extern const uint8_t kCharClassBlocks[];  // blocks of 128 classes
extern const uint8_t kCharClassBeyond;
inline uint8_t CharClass(char32_t cp) {
  if (cp >= kCharClassEnd) return kCharClassBeyond;
  constexpr uint32_t kPerList = 1u << (kCharClassGroupShift - kCharClassShift);
  const uint32_t list = kCharClassGroups[cp >> kCharClassGroupShift];
  const uint32_t block = kCharClassLists[list * kPerList + ((cp >> kCharClassShift) & (kPerList - 1))];
  return kCharClassBlocks[(block << kCharClassShift) | (cp & ((1u << kCharClassShift) - 1))];
}

// Grapheme clusters: true when a cluster boundary falls between prev and
// next. *state carries what the rules need across calls; start each text with
// 0.
bool IsGraphemeBreak(char32_t prev, char32_t next, int32_t* state);
// True when the character's grapheme-break property is Other, as for most
// letters of every script: a cluster goes on after it only with a mark or a
// joiner.
bool IsPlainGraphemeBase(char32_t code_point);

// Case: the simple case folding of one character (one character to one),
// and whether a character is an upper-case (or title-case) letter.
char32_t FoldCase(char32_t code_point);
bool IsUpperCase(char32_t code_point);

// Every character whose FoldCase is that of code_point: what a search that
// ignores case takes for it. The fold comes first; returns how many.
constexpr int kMaxCaseVariants = 4;
int CaseVariants(char32_t code_point, char32_t (&variants)[kMaxCaseVariants]);

// A character folded and canonically decomposed, for comparing texts as a
// reader sees them: "É", "é" and "e" with U+0301 all give e, U+0301. At most
// max code points into out (4 is always room enough for one character's
// first ones); returns how many.
int FoldDecomposed(char32_t code_point, char32_t* out, int max);

// The simple lower and title case of one character (one to one), and
// whether it is a lower-case letter or a letter of any kind.
char32_t LowerCase(char32_t code_point);
char32_t TitleCase(char32_t code_point);
bool IsLowerCase(char32_t code_point);
bool IsLetter(char32_t code_point);

// A UTF-8 text with each character folded by FoldCase; bytes that are not
// well-formed UTF-8 are kept as they are.
std::string FoldCaseUtf8(std::string_view utf8);
// True when the text holds an upper-case letter (smart case).
bool HasUpperCase(std::string_view utf8);

// True for a character that shows something: a letter, mark, number,
// punctuation, symbol or space separator; false for controls, format
// characters, surrogates, private use and unassigned code points.
bool IsPrintable(char32_t code_point);

}  // namespace tomeloom
