// The pager's filter (&pattern): which lines of a file are shown, found by
// the same searches as / and ? (a plain text, or an expression), so that a
// filter runs through a file at a search's speed. A line is shown when it
// holds a match, or with `inverted` (&!pattern) when it holds none; matching
// sees what a row shows of a line, as the searches do.
//
// Lines are the file's own (each ending with its LF, the last one perhaps
// without), not the viewer's pieces of a long line: a piece is shown when
// its line is.
#pragma once

#include <cstdint>
#include <span>

#include "viewer/regex_search.h"
#include "viewer/text_search.h"

namespace tomeloom {

struct LineFilter {
  bool regex = false;  // expression in use, else text
  bool inverted = false;
  SearchPattern text;
  RegexPattern expression;
};

struct ShownLine {
  SearchOutcome outcome = SearchOutcome::kNotFound;
  int64_t start = -1;     // the line's first byte
  int64_t text_end = -1;  // just after its last text byte (its line end left out)
  int error = 0;          // errno, for kReadFailed
};

// Whether a line's bytes (its line end may follow) hold a match.
bool FilterMatchesLine(const LineFilter& filter, std::span<const uint8_t> line);

// The first line that starts at or after from (a line's start) and is shown,
// reading fd up to file_size. progress is told how far the scan has come and
// stops it, as a search's.
ShownLine NextShownLine(int fd, int64_t file_size, int64_t from, const LineFilter& filter,
                        const SearchProgress& progress = {});

// The last line that starts before `before` (a line's start, or the file's
// size) and is shown.
ShownLine PreviousShownLine(int fd, int64_t before, const LineFilter& filter, const SearchProgress& progress = {});

// From a byte of a line on to its end: the end of its text and the start of
// the next line (the file's end for a last line without LF). False on a
// read error.
bool LineEndFrom(int fd, int64_t at, int64_t* text_end, int64_t* next);


// The read of the scans of &!, which test it line by line; tests make it small.
void SetFilterReadBytes(int32_t bytes);

}  // namespace tomeloom
