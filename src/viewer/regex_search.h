// Regular expressions (PCRE2, with its JIT where the machine has one) for the
// pager's search, over whole reads of a file rather than line by line.
//
// ^ and $ are line anchors; a line ends with LF, CR LF or CR (so $ matches
// before the CR of a CR LF). A match lies within one line: one that the
// expression would take across a line end (\s, [^x] and \n match an LF) is
// looked for again in its line alone. An expression sees no further than its
// line's end (a look-ahead or a possessive [^x]++ that would run on into the
// next line stops there), so what it finds does not hang on how far the file
// was read. In code page 437 bytes are matched as the file holds them: a
// colour escape (0xFF and its attribute) is not left out as the literal
// search leaves it out. In UTF-8 an expression matches what a row shows: a
// line that holds ESC or BS is matched on its shown text (ReadStyledText),
// so ^commit finds git's coloured "commit" and 33m nothing inside an
// escape; matches come back as the line's bytes, escapes inside included.
//
// UTF-8 text is matched by characters (\w, \d and case by Unicode's
// properties); a byte that is not well-formed UTF-8 is matched as the
// character SUB (U+001A), which '.' and [^x] match, and never stops a search.
// A start inside a character is taken from the next one. Code page 437 text
// is matched by bytes, and case joins A-Z and a-z only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "screen/row_rule.h"
#include "viewer/text_search.h"

namespace tomeloom {

// True when text holds a character that an expression reads as more than
// itself (\ ^ $ . | ? * + ( ) [ {). A text without one is best searched by
// the literal search, which finds the same and is faster.
bool HoldsRegexMetacharacters(std::string_view text);

// Smart case: true when the expression holds an upper-case letter to match,
// leaving out escapes (\S, \p{Lu}, \x{41}), group names and verbs. In code
// page 437 only A-Z count.
bool RegexHoldsUpperCase(std::string_view pattern, RowCode code);

class RegexPattern {
 public:
  RegexPattern();
  ~RegexPattern();
  RegexPattern(RegexPattern&&) noexcept;
  RegexPattern& operator=(RegexPattern&&) noexcept;

  // Compiles pattern for text in code; false for a bad one, error() then
  // saying what is wrong and where (a character count from 1).
  bool Compile(std::string_view pattern, RowCode code, SearchCase rule = SearchCase::kSmart);

  bool ok() const;
  const std::string& error() const;
  bool exact_case() const;
  bool jit() const;  // compiled to machine code

  struct Impl;
  const Impl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};

// A match in a text: bytes [begin, end).
struct RegexMatch {
  size_t begin;
  size_t end;
};

// The first match within one line of text that begins at or after from; text
// is whole lines (its start begins a line, its end ends one). A pattern that
// is not ok matches nothing. Matching that runs into PCRE2's limits (an
// expression that backtracks without end) gives up on that line and goes on.
bool FindRegex(const RegexPattern& pattern, std::span<const uint8_t> text, size_t from, RegexMatch* match);

// Every match in one line, left to right, each starting after the last one's
// end (an empty one one character on); spans replaces what it held. The line
// is given without its line end, or with it.
void FindRegexMatchesInLine(std::span<const uint8_t> line, const RegexPattern& pattern,
                            std::vector<MatchSpan>& spans);

// As SearchForward and SearchBackward (viewer/text_search.h), for an
// expression: the first match that starts at or after from_offset, or the
// last that starts before it (and may run on past it inside its line).
SearchResult RegexSearchForward(int fd, int64_t file_size, int64_t from_offset, const RegexPattern& pattern,
                                const SearchProgress& progress = {});
SearchResult RegexSearchBackward(int fd, int64_t from_offset, const RegexPattern& pattern,
                                 const SearchProgress& progress = {});

// The sizes a search works in; tests make them small to reach every edge. In
// a line longer than window_bytes, a match longer than a window is not found
// whole (a later, shorter one may be found instead).
struct RegexSearchSizes {
  int32_t window_bytes = 1 << 20;    // one read, matched whole
  int32_t progress_bytes = 4 << 20;  // read between two progress calls
  int32_t context_bytes = 256;       // read before a search's start, for look-behind and ^
};
void SetRegexSearchSizes(const RegexSearchSizes& sizes);

}  // namespace tomeloom
