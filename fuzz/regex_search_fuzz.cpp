// The expression search over a file read in small windows, against the same
// expression matched over the whole text at once.
//
// Input: a byte of sizes (bit 0: UTF-8, the rest the window), a byte that
// spreads the search starts, the pattern up to a NUL, then the text.
//
// Checked, forward and backward from a spread of starts: the windowed search
// finds the match that one call over the whole text finds (within one line,
// n after n), with its line's start; and every match lies within a line.
// The filter (& and &!) finds, from each line's start, the line that a look
// at each line alone finds. The pattern taken as a plain text (code page 437,
// exact case; no 0xFF, CR or LF in either) is found in each line where
// std::string_view::find finds it, for the plain text's own scan.
// Left out where the two rightly differ: a line longer than half a window,
// and expressions that look behind, anchor to the text's edges (\A \z \Z \G)
// or use verbs, all of which see a window's edge.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "platform/unicode.h"
#include "viewer/line_filter.h"
#include "viewer/regex_search.h"
#include "viewer/text_search.h"

namespace {

using namespace tomeloom;

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "regex_search_fuzz: %s\n", what);
    std::abort();
  }
}

bool Excluded(std::string_view pattern) {
  for (const char* s : {"(?<", "\\A", "\\z", "\\Z", "\\G", "(*", "\\K", "(?C"}) {
    if (pattern.find(s) != std::string_view::npos) return true;
  }
  return false;
}

int64_t LineStart(std::string_view text, size_t at) {
  const size_t lf = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  return lf == std::string_view::npos ? 0 : static_cast<int64_t>(lf + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const RowCode code = (data[0] & 1) ? RowCode::kUtf8 : RowCode::kCp437;
  const int window = 16 + (data[0] >> 1);
  const int step = 1 + data[1] % 16;
  const auto* rest = reinterpret_cast<const char*>(data + 2);
  const void* nul = std::memchr(rest, 0, size - 2);
  if (!nul) return 0;
  const std::string_view pattern(rest, static_cast<size_t>(static_cast<const char*>(nul) - rest));
  const std::string_view text(static_cast<const char*>(nul) + 1, size - 2 - pattern.size() - 1);
  if (pattern.size() > 64 || Excluded(pattern)) return 0;
  for (size_t start = 0; start < text.size();) {
    size_t lf = text.find('\n', start);
    const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    if (end - start > static_cast<size_t>(window / 2)) return 0;
    start = end;
  }
  RegexPattern regex;
  if (!regex.Compile(pattern, code)) {
    Check(!regex.error().empty(), "a bad pattern without its error");
    return 0;
  }
  const int fd = memfd_create("regex_search_fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    close(fd);
    return 0;
  }
  SetRegexSearchSizes({window, 1 << 20, 8});
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  const auto file_size = static_cast<int64_t>(text.size());

  // Every match of the whole text, n after n from its start.
  std::vector<RegexMatch> all;
  for (size_t at = 0; at <= text.size() && all.size() < 4096;) {
    RegexMatch m;
    if (!FindRegex(regex, bytes, at, &m)) break;
    Check(text.substr(m.begin, m.end - m.begin).find('\n') == std::string_view::npos, "a match over a line end");
    all.push_back(m);
    size_t step_over = 1;  // an empty match: on by a character
    if (code == RowCode::kUtf8 && m.begin < text.size()) step_over = DecodeUtf8(bytes.data() + m.begin, text.size() - m.begin).length;
    at = m.end > m.begin ? m.end : m.begin + step_over;
  }

  for (int64_t from = 0; from <= file_size; from += step) {
    RegexMatch want;
    const bool found = FindRegex(regex, bytes, static_cast<size_t>(from), &want);
    const SearchResult r = RegexSearchForward(fd, file_size, from, regex);
    Check((r.outcome == SearchOutcome::kFound) == found, "forward: found otherwise than over the whole text");
    if (found) {
      Check(r.match_start == static_cast<int64_t>(want.begin) && r.match_end == static_cast<int64_t>(want.end),
            "forward: another match than over the whole text");
      Check(r.line_start == LineStart(text, want.begin), "forward: another line start");
    }
    // Backward: the last of the whole text's matches that starts before from.
    const RegexMatch* last = nullptr;
    for (const RegexMatch& m : all) {
      if (static_cast<int64_t>(m.begin) < from) last = &m;
    }
    const SearchResult b = RegexSearchBackward(fd, from, regex);
    if (all.size() >= 4096) continue;
    Check((b.outcome == SearchOutcome::kFound) == (last != nullptr), "backward: found otherwise than over the whole text");
    if (last) {
      Check(b.match_start == static_cast<int64_t>(last->begin) && b.match_end == static_cast<int64_t>(last->end),
            "backward: another match than over the whole text");
      Check(b.line_start == LineStart(text, last->begin), "backward: another line start");
    }
  }
  // The plain text's scan against a naive one, line by line.
  const bool plain = !pattern.empty() && pattern.find_first_of("\xFF\r\n") == std::string_view::npos &&
                     text.find_first_of("\xFF\r") == std::string_view::npos;
  if (plain) {
    const SearchPattern literal = CompileSearchPattern(pattern, SearchCase::kExact);
    std::vector<MatchSpan> spans;
    for (size_t start = 0; start < text.size();) {
      const size_t lf = text.find('\n', start);
      const size_t end = lf == std::string_view::npos ? text.size() : lf;
      const std::string_view line = text.substr(start, end - start);
      FindMatchesInLine(bytes.subspan(start, end - start), literal, spans);
      size_t at = line.find(pattern);
      for (const MatchSpan& span : spans) {
        Check(at != std::string_view::npos && span.begin == static_cast<int32_t>(at), "plain text: another match");
        at = line.find(pattern, at + pattern.size());
      }
      Check(at == std::string_view::npos, "plain text: a match left out");
      start = end + 1;
    }
  }

  // The filter's scans against each line on its own.
  for (const bool inverted : {false, true}) {
    LineFilter filter;
    filter.regex = true;
    filter.inverted = inverted;
    filter.expression.Compile(pattern, code);
    std::vector<int64_t> starts;
    std::vector<bool> shown;
    for (size_t start = 0; start < text.size();) {
      const size_t lf = text.find('\n', start);
      const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
      starts.push_back(static_cast<int64_t>(start));
      shown.push_back(FilterMatchesLine(filter, bytes.subspan(start, end - start)) != inverted);
      start = end;
    }
    SetFilterReadBytes(window);
    for (size_t i = 0; i < starts.size(); ++i) {
      size_t next = i;
      while (next < starts.size() && !shown[next]) ++next;
      const ShownLine line = NextShownLine(fd, file_size, starts[i], filter);
      Check((line.outcome == SearchOutcome::kFound) == (next < starts.size()), "filter: found otherwise than by lines");
      if (next < starts.size()) Check(line.start == starts[next], "filter: another line than by lines");
    }
  }
  close(fd);
  return 0;
}
