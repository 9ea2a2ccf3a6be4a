// Finding a text in a file of any size, and every occurrence of it in one
// line, as the pager's search sees lines.
//
// A line ends with LF; a CR right before the LF belongs to the line end, any
// other CR is text. A ColourEscape (0xFF and the byte after it in the line) is
// not text: both bytes are left out, so "ab" matches a, 0xFF, 0x1E, b. A 0xFF
// right before the line end stands alone. Escapes are read by the screen's
// rule (EscapeCharacterFollows): in code page 437 the byte after an escape is
// text, 0xFF too, so 0xFF 0x1E 0xFF "Hello" holds the text 0xFF "Hello" that
// a row shows. A match lies within one line.
//
// Case in code page 437: letters A-Z and a-z match each other unless the rule
// is exact; every other byte (0x80 and above included) matches only itself.
// In UTF-8 a character matches every character of the same simple case
// folding (Unicode's: "мир" matches "МИР", "k" the Kelvin sign), and a byte
// that is no part of a character only itself; the smart rule is exact when
// the text holds an upper-case letter of any script.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "viewer/text_encoding.h"

namespace tomeloom {

// The longest search text; a longer one is cut to this, as a ShortString is.
constexpr int kMaxSearchLength = 255;
// The most bytes a match can cover: a character of the text may match one
// of up to three times its bytes ("k", the Kelvin sign).
constexpr int kMaxMatchBytes = 3 * kMaxSearchLength;

enum class SearchCase : uint8_t {
  kSmart,   // exact when the text holds a capital, else ignoring case
  kExact,
  kIgnore,
};

// The characters a UTF-8 text ignoring case matches, each with its forms.
struct CaseBlindText;

// A search text with its case rule decided.
struct SearchPattern {
  uint8_t bytes[kMaxSearchLength] = {};  // capitals made small in code page 437 when !exact_case
  int32_t length = 0;
  bool exact_case = true;
  bool holds_cr = false;   // the CR of a CR LF must then be told from a CR in a line
  bool can_match = false;  // not empty, and no LF or 0xFF, which no line's text holds
  int32_t longest_match = 0;  // the most text bytes a match covers
  std::shared_ptr<const CaseBlindText> case_blind;  // UTF-8 ignoring case; else null, and bytes match
  TextEncoding encoding = TextEncoding::kCp437;  // how its escapes are read (EscapeCharacterFollows)
  // In UTF-8 a line that holds ESC or BS is searched in what a row shows of
  // it (ReadStyledText): SGR and other sequences left out, an overstruck
  // character once.
  bool reads_markup = false;
};

SearchPattern CompileSearchPattern(std::string_view text, SearchCase rule = SearchCase::kSmart,
                                   TextEncoding encoding = TextEncoding::kCp437);

enum class SearchOutcome : uint8_t { kFound, kNotFound, kCancelled, kReadFailed };

struct SearchResult {
  SearchOutcome outcome = SearchOutcome::kNotFound;
  int64_t match_start = -1;  // file offset of the match's first text byte
  int64_t match_end = -1;    // just after its last text byte
  int64_t line_start = -1;   // file offset of the first byte of the match's line
  int error = 0;             // errno, for kReadFailed
};

// Told the fraction of the search done (0 to 1) after every stretch of a few
// MB read; returning false stops the search with kCancelled. A search of less
// than one stretch never calls it.
using SearchProgress = std::function<bool(double fraction_done)>;

// The first match that starts at or after from_offset, reading fd by pread up
// to file_size. from_offset may lie inside a line: an escape that opens before
// it is still one.
SearchResult SearchForward(int fd, int64_t file_size, int64_t from_offset, const SearchPattern& pattern,
                           const SearchProgress& progress = {});

// The last match that starts before from_offset: the nearest line above that
// holds one, and in that line the last. A match may run on past from_offset
// when that lies inside a line.
SearchResult SearchBackward(int fd, int64_t from_offset, const SearchPattern& pattern,
                            const SearchProgress& progress = {});

// Byte positions in a line: [begin, end), escapes inside included.
struct MatchSpan {
  int32_t begin;
  int32_t end;
};

// Every match in line, left to right, each one starting after the last one's
// end; spans replaces what it held. line is the line's bytes as the file holds
// them (Data[LineStart] on, escapes included, with or without the line end).
// A row's cells carry the offsets of the bytes they show (LineCells), which
// tell the cells a span covers.
void FindMatchesInLine(std::span<const uint8_t> line, const SearchPattern& pattern,
                       std::vector<MatchSpan>& spans);

// The sizes a search works in; tests make them small to reach every edge.
struct SearchSizes {
  int32_t chunk_bytes = 128 * 1024;   // one read; the search holds two buffers of it
  int32_t progress_bytes = 4 << 20;   // read between two progress calls
  int32_t escape_runs = 4096;         // text runs between escapes held at once
};
void SetSearchSizes(const SearchSizes& sizes);

}  // namespace tomeloom
