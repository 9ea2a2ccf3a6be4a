#include "viewer/regex_search.h"

// A search reads the file a window at a time and hands PCRE2 the window's
// whole lines at once, in multiline mode: one call crosses thousands of
// lines, and the JIT's own scan for the expression's first or required
// character does the work that a line loop would. An expression that may
// match an LF is given a line at a time instead: it would see the lines after
// its own, and a window's end would change what it finds. The window ends at
// its last LF; the rest is read again at the start of the next. A short
// stretch before the search's start is read too, so that look-behind and ^
// see what lies before it.
//
// A line longer than the window is matched in pieces with PCRE2's hard
// partial matching: a match that the window's end cuts comes back as
// partial, and the next window starts where it began.
//
// Backward, windows go towards the file's start; each one's matches are
// walked forward and the last that starts before the limit is the one.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/unicode.h"
#include "screen/styled_text.h"

namespace tomeloom {

struct RegexPattern::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* stack = nullptr;
  std::string error;
  bool exact_case = true;
  bool jit = false;
  bool utf = false;
  bool one_line = false;  // cannot match an LF: a call over many lines sees each alone
  uint32_t match_options = 0;

  ~Impl() {
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
    pcre2_jit_stack_free(stack);
    pcre2_code_free(code);
  }
};

namespace {

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kSubstitute = 0x1A;  // SUB, for a byte that is not UTF-8
constexpr size_t kJitStackMost = 1 << 20;
constexpr int64_t kShownLineReach = 64 * 1024;  // a search from inside a line reads this far back for its start

std::vector<uint8_t> line_scratch;  // FindRegex's and FindRegexMatchesInLine's copies

RegexSearchSizes sizes;

bool IsAsciiUpper(uint32_t c) { return c >= 'A' && c <= 'Z'; }

enum class Hit : uint8_t { kNone, kFound, kPartial, kFailed };

Hit MatchAt(const RegexPattern::Impl& p, const uint8_t* subject, size_t length, size_t start, uint32_t options,
            RegexMatch* match) {
  const int rc = pcre2_match(p.code, subject, length, start, options | p.match_options, p.data, p.context);
  if (rc == PCRE2_ERROR_NOMATCH) return Hit::kNone;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(p.data);
  if (rc == PCRE2_ERROR_PARTIAL) {
    match->begin = ov[0];
    match->end = length;
    return Hit::kPartial;
  }
  if (rc < 0) return Hit::kFailed;
  match->begin = ov[0];
  match->end = std::max(ov[1], ov[0]);  // \K may put the end before the start
  return Hit::kFound;
}

// Where the line that holds text[at] begins, looking no further back than
// from; from itself when no LF lies between.
size_t LineStartIn(const uint8_t* text, size_t from, size_t at) {
  for (size_t i = at; i > from; --i) {
    if (text[i - 1] == kLineFeed) return i;
  }
  return from;
}

const uint8_t* FindLineFeed(const uint8_t* text, size_t from, size_t to) {
  if (from >= to) return nullptr;
  return static_cast<const uint8_t*>(std::memchr(text + from, kLineFeed, to - from));
}

size_t CharLength(const RegexPattern::Impl& p, const uint8_t* text, size_t at, size_t length) {
  if (!p.utf || at >= length) return 1;
  return DecodeUtf8(text + at, length - at).length;
}

// How many continuation bytes begin text[0..limit), up to a character's.
size_t FirstWhole(const RegexPattern::Impl& p, const uint8_t* text, size_t limit) {
  size_t skip = 0;
  while (p.utf && skip < limit && skip < 3 && (text[skip] & 0xC0) == 0x80) ++skip;
  return skip;
}

// A subject PCRE2 can read in UTF mode: the bytes themselves when they are
// well-formed UTF-8, else a copy in scratch with each stray byte made SUB, at
// the same offsets. PCRE2 10.42 has its own mode for such bytes
// (PCRE2_MATCH_INVALID_UTF), but there its JIT can read past a subject's end
// and its interpreter lets ^ match after a stray byte.
const uint8_t* Readable(const RegexPattern::Impl& p, const uint8_t* bytes, size_t n, std::vector<uint8_t>& scratch) {
  if (!p.utf) return bytes;
  size_t i = 0;
#if defined(__SSE2__)
  // ASCII 64 bytes at a time: this look costs less than the match after it.
  for (; i + 64 <= n; i += 64) {
    const auto* at = reinterpret_cast<const __m128i*>(bytes + i);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(at), _mm_loadu_si128(at + 1)),
                                     _mm_or_si128(_mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
#endif
  size_t bad = 0;
  if (IsValidUtf8(bytes + i, n - i, &bad)) return bytes;
  bad += i;
  if (scratch.size() < n) scratch.resize(n);
  std::memcpy(scratch.data(), bytes, n);
  while (bad < n) {
    const Utf8Char c = DecodeUtf8(scratch.data() + bad, n - bad);
    if (!c.valid) scratch[bad] = kSubstitute;
    bad += c.length;
  }
  return scratch.data();
}

// A start inside a character moves on to the next one.
size_t CharacterStart(const RegexPattern::Impl& p, const uint8_t* subject, size_t length, size_t at) {
  while (p.utf && at < length && (subject[at] & 0xC0) == 0x80) ++at;
  return at;
}

// True unless the expression surely matches no LF, and so never reads past a
// line's end. Anything that may counts: \s \n \v \R \D \W \H \X \p \P, a
// character by its code (\x \o \c \N{} octal) or as a control byte, a
// negated or POSIX class, a letter's escape in a class (a range's end), the s
// option, and verbs (which may change what a newline is).
bool MayMatchLineFeed(std::string_view pattern) {
  bool in_class = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const auto b = static_cast<uint8_t>(pattern[i]);
    if (b < 0x20) return true;
    if (b == '\\') {
      if (++i == pattern.size()) return false;
      const char e = pattern[i];
      if (e == 'Q') {
        const size_t end = pattern.find("\\E", i);
        const std::string_view quoted = pattern.substr(i + 1, end == std::string_view::npos ? end : end - i - 1);
        if (std::any_of(quoted.begin(), quoted.end(), [](char c) { return static_cast<uint8_t>(c) < 0x20; })) {
          return true;
        }
        if (end == std::string_view::npos) return false;
        i = end + 1;
        continue;
      }
      if (std::strchr("snvRDWHXpPxoc0", e)) return true;
      if (e == 'N' && i + 1 < pattern.size() && pattern[i + 1] == '{') return true;
      // \10 and on may be octal; \1 to \9 repeat a group, which matches what it can.
      if (std::isdigit(static_cast<uint8_t>(e)) && i + 1 < pattern.size() &&
          std::isdigit(static_cast<uint8_t>(pattern[i + 1]))) {
        return true;
      }
      if (in_class && std::isalnum(static_cast<uint8_t>(e)) && !std::strchr("dwSVh", e)) return true;
      continue;
    }
    if (in_class) {
      if (b == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') return true;
      if (b == ']') in_class = false;
      continue;
    }
    if (b == '[') {
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') return true;
      in_class = true;
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') ++i;  // a leading ] is one to match
      continue;
    }
    if (b == '(' && i + 1 < pattern.size() && pattern[i + 1] == '*') return true;
    if (b == '(' && i + 1 < pattern.size() && pattern[i + 1] == '?') {
      size_t j = i + 2;
      while (j < pattern.size() && (std::isalpha(static_cast<uint8_t>(pattern[j])) || pattern[j] == '-' ||
                                    pattern[j] == '^')) {
        if (pattern[j] == 's') return true;
        ++j;
      }
    }
  }
  return false;
}

// The first match within one line in subject[0..length) from at on. A match
// that takes in a line end is looked for again in the line where it begins,
// alone. An expression that may match an LF is given one line at a time, up
// to its LF: what it finds never hangs on the lines after, which a window's
// end may cut.
Hit NextInLines(const RegexPattern::Impl& p, const uint8_t* subject, size_t length, size_t at, uint32_t options,
                RegexMatch* match) {
  while (at <= length) {
    size_t stop = length;
    uint32_t stop_options = options;
    if (!p.one_line) {
      if (const uint8_t* lf = FindLineFeed(subject, at, length)) {
        stop = static_cast<size_t>(lf - subject) + 1;
        stop_options &= ~static_cast<uint32_t>(PCRE2_PARTIAL_HARD | PCRE2_NOTEOL);
      }
    }
    const Hit hit = MatchAt(p, subject, stop, at, stop_options, match);
    if (stop < length && (hit == Hit::kNone || (hit == Hit::kFound && match->begin >= stop))) {
      at = stop;  // on with the next line
      continue;
    }
    if (hit == Hit::kNone || hit == Hit::kPartial) return hit;
    if (hit == Hit::kFailed) {
      // Past PCRE2's limits in this line: on with the next.
      const uint8_t* lf = FindLineFeed(subject, at, length);
      if (!lf) return Hit::kNone;
      at = static_cast<size_t>(lf - subject) + 1;
      continue;
    }
    // After the last line end nothing is left to match: no line is there.
    if (match->begin == length && length > 0 && subject[length - 1] == kLineFeed) return Hit::kNone;
    if (match->begin > 0 && subject[match->begin - 1] == kCarriageReturn && match->begin < length &&
        subject[match->begin] == kLineFeed) {
      at = match->begin + 1;  // between the CR and LF of a line end: in no line
      continue;
    }
    const uint8_t* lf = FindLineFeed(subject, match->begin, match->end);
    if (!lf) {
      // The CR of a CR LF belongs to the line end too.
      const size_t end = match->end;
      if (end == match->begin || end >= length || subject[end - 1] != kCarriageReturn || subject[end] != kLineFeed) {
        return Hit::kFound;
      }
      lf = subject + end;
    }
    const size_t line_start = LineStartIn(subject, 0, match->begin);
    const size_t line_feed = static_cast<size_t>(lf - subject);
    size_t line_end = line_feed;
    if (line_end > line_start && subject[line_end - 1] == kCarriageReturn) --line_end;
    if (match->begin <= line_end) {
      uint32_t line_options = options & ~static_cast<uint32_t>(PCRE2_PARTIAL_HARD | PCRE2_NOTEOL);
      if (line_start > 0) line_options &= ~static_cast<uint32_t>(PCRE2_NOTBOL);
      RegexMatch in_line;
      if (MatchAt(p, subject + line_start, line_end - line_start, match->begin - line_start, line_options,
                  &in_line) == Hit::kFound) {
        *match = {line_start + in_line.begin, line_start + in_line.end};
        return Hit::kFound;
      }
    }
    at = line_feed + 1;
  }
  return Hit::kNone;
}

// One line that holds markup, matched on what a row shows of it (SGR and
// other sequences left out, an overstruck character once); the match comes
// back in the line's bytes. subject[line, text_end) is the line without its
// line end; the match starts at or after at.
Hit MatchShownLine(const RegexPattern::Impl& p, const uint8_t* subject, size_t line, size_t text_end, size_t at,
                   uint32_t options, RegexMatch* match) {
  static StyledText styled;
  static std::vector<uint8_t> scratch;
  ReadStyledText(RowCode::kUtf8, subject + line, static_cast<uint32_t>(text_end - line), CellStyle{}, CellStyle{},
                 styled);
  const size_t n = styled.shown.size();
  const uint8_t* shown = Readable(p, reinterpret_cast<const uint8_t*>(styled.shown.data()), n, scratch);
  const size_t from =
      CharacterStart(p, shown, n, at > line ? ShownOffset(styled, static_cast<uint32_t>(at - line)) : 0);
  uint32_t line_options = options & ~static_cast<uint32_t>(PCRE2_PARTIAL_HARD | PCRE2_NOTEOL);
  if (line > 0) line_options &= ~static_cast<uint32_t>(PCRE2_NOTBOL);
  RegexMatch m;
  if (MatchAt(p, shown, n, from, line_options, &m) != Hit::kFound) return Hit::kNone;
  match->begin = line + styled.source[m.begin];
  match->end = m.end > m.begin ? line + styled.source[m.end - 1] + 1 : match->begin;
  return Hit::kFound;
}

// NextInLines over what is shown: stretches without ESC or BS (most of any
// text) are matched as they are, many lines in one call; a line that holds
// either is matched on its shown text. In code page 437 bytes are bytes.
Hit NextShown(const RegexPattern::Impl& p, const uint8_t* subject, size_t length, size_t at, uint32_t options,
              RegexMatch* match) {
  if (!p.utf) return NextInLines(p, subject, length, at, options, match);
  while (at <= length) {
    const size_t markup = at + FindMarkup(subject + at, length - at);
    if (markup >= length) return NextInLines(p, subject, length, at, options, match);
    const size_t line = LineStartIn(subject, 0, markup);
    if (line > at) {
      // Whole lines before it: their last ends with an LF.
      const uint32_t plain = options & ~static_cast<uint32_t>(PCRE2_PARTIAL_HARD | PCRE2_NOTEOL);
      if (NextInLines(p, subject, line, at, plain, match) == Hit::kFound) return Hit::kFound;
      at = line;
    }
    const uint8_t* lf = FindLineFeed(subject, markup, length);
    // A line cut by the window's end (one longer than a window) is matched
    // as its bytes are.
    if (!lf && (options & PCRE2_PARTIAL_HARD)) return NextInLines(p, subject, length, at, options, match);
    const size_t line_feed = lf ? static_cast<size_t>(lf - subject) : length;
    size_t text_end = line_feed;
    if (lf && text_end > line && subject[text_end - 1] == kCarriageReturn) --text_end;
    if (MatchShownLine(p, subject, line, text_end, at, options, match) == Hit::kFound) return Hit::kFound;
    if (!lf) return Hit::kNone;
    at = line_feed + 1;
  }
  return Hit::kNone;
}

SearchResult Failed() {
  SearchResult result;
  result.outcome = SearchOutcome::kReadFailed;
  result.error = errno;
  return result;
}

SearchResult Cancelled() {
  SearchResult result;
  result.outcome = SearchOutcome::kCancelled;
  return result;
}

// The start of the line that holds offset when it lies at most
// kShownLineReach bytes before it; offset itself when further; -1 on a read
// error.
int64_t NearLineStart(int fd, int64_t offset) {
  uint8_t block[4096];
  for (int64_t at = offset; at > 0 && offset - at < kShownLineReach;) {
    const int64_t from = std::max<int64_t>(0, at - static_cast<int64_t>(sizeof block));
    const auto n = static_cast<size_t>(at - from);
    if (ReadAtOffset(fd, block, n, from) != static_cast<ssize_t>(n)) return -1;
    if (const void* lf = memrchr(block, kLineFeed, n)) return from + (static_cast<const uint8_t*>(lf) - block) + 1;
    at = from;
    if (at == 0) return 0;
  }
  return offset;
}

// A window's end for a line that does not end in it: never inside a UTF-8
// character, which then comes whole at the start of the next.
size_t CutAtCharacter(const RegexPattern::Impl& p, const uint8_t* text, size_t start, size_t n) {
  if (!p.utf) return n;
  for (size_t back = 1; back <= 3 && n >= start + back; ++back) {
    const uint8_t b = text[n - back];
    if ((b & 0xC0) == 0x80) continue;
    const int length = Utf8Length(b);
    return length > static_cast<int>(back) ? n - back : n;
  }
  return n;
}

SearchResult Found(int fd, const uint8_t* window, int64_t window_start, const RegexMatch& m) {
  SearchResult result;
  result.outcome = SearchOutcome::kFound;
  result.match_start = window_start + static_cast<int64_t>(m.begin);
  result.match_end = window_start + static_cast<int64_t>(m.end);
  const size_t in_window = LineStartIn(window, 0, m.begin);
  if (in_window > 0 || window_start == 0) {
    result.line_start = window_start + static_cast<int64_t>(in_window);
  } else {
    result.line_start = LineStartBefore(fd, result.match_start);
    if (result.line_start < 0) return Failed();
  }
  return result;
}

}  // namespace

bool HoldsRegexMetacharacters(std::string_view text) {
  return text.find_first_of("\\^$.|?*+()[{") != std::string_view::npos;
}

bool RegexHoldsUpperCase(std::string_view pattern, RowCode code) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(pattern.data());
  const size_t n = pattern.size();
  auto skip_to = [&](size_t i, char close) {
    const size_t end = pattern.find(close, i);
    return end == std::string_view::npos ? n : end + 1;
  };
  size_t i = 0;
  while (i < n) {
    const uint8_t b = bytes[i];
    if (b == '\\' && i + 1 < n) {
      const char e = pattern[i + 1];
      if (e == 'Q') {
        // \Q...\E: what lies between is text.
        const size_t end = pattern.find("\\E", i + 2);
        const std::string_view quoted = pattern.substr(i + 2, end == std::string_view::npos ? n : end - i - 2);
        if (code == RowCode::kUtf8 ? HasUpperCase(quoted)
                                   : std::any_of(quoted.begin(), quoted.end(),
                                                 [](char c) { return IsAsciiUpper(static_cast<uint8_t>(c)); })) {
          return true;
        }
        i = end == std::string_view::npos ? n : end + 2;
        continue;
      }
      i += 2;
      // \p{Lu}, \x{41}, \N{U+41}, \o{101}, \g{name}, \k<name>; \pL and \cA
      // take one letter more.
      if (i < n && pattern[i] == '{' && std::strchr("pPxNogk", e)) {
        i = skip_to(i, '}');
      } else if (i < n && e == 'k' && (pattern[i] == '<' || pattern[i] == '\'')) {
        i = skip_to(i + 1, pattern[i] == '<' ? '>' : '\'');
      } else if (i < n && (e == 'p' || e == 'P' || e == 'c')) {
        ++i;
      }
      continue;
    }
    if (b == '(' && i + 1 < n && (pattern[i + 1] == '?' || pattern[i + 1] == '*')) {
      // Group names, references, option letters and verbs name no text.
      const std::string_view rest = pattern.substr(i);
      if (rest.starts_with("(?<") && rest.size() > 3 && rest[3] != '=' && rest[3] != '!') {
        i = skip_to(i + 3, '>');
      } else if (rest.starts_with("(?P<")) {
        i = skip_to(i + 4, '>');
      } else if (rest.starts_with("(?'")) {
        i = skip_to(i + 3, '\'');
      } else if (rest.starts_with("(*") || rest.starts_with("(?P") || rest.starts_with("(?&")) {
        i = skip_to(i + 2, ')');
      } else {
        i += 2;
        while (i < n && std::isalpha(bytes[i])) ++i;  // option letters: (?i) (?x: ...
        if (i < n && (pattern[i] == '-' || pattern[i] == '^')) {
          ++i;
          while (i < n && std::isalpha(bytes[i])) ++i;
        }
      }
      continue;
    }
    if (code == RowCode::kCp437 || b < 0x80) {
      if (IsAsciiUpper(b)) return true;
      ++i;
      continue;
    }
    const Utf8Char c = DecodeUtf8(bytes + i, n - i);
    if (c.valid && IsUpperCase(c.code_point)) return true;
    i += c.length;
  }
  return false;
}

RegexPattern::RegexPattern() = default;
RegexPattern::~RegexPattern() = default;
RegexPattern::RegexPattern(RegexPattern&&) noexcept = default;
RegexPattern& RegexPattern::operator=(RegexPattern&&) noexcept = default;

bool RegexPattern::Compile(std::string_view pattern, RowCode code, SearchCase rule) {
  impl_ = std::make_unique<Impl>();
  Impl& p = *impl_;
  p.utf = code == RowCode::kUtf8;
  p.exact_case = rule == SearchCase::kExact || (rule == SearchCase::kSmart && RegexHoldsUpperCase(pattern, code));
  p.one_line = !MayMatchLineFeed(pattern);
  uint32_t options = PCRE2_MULTILINE | PCRE2_NEVER_BACKSLASH_C;
  options |= p.utf ? PCRE2_UTF | PCRE2_UCP : PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;
  // Every subject is made well-formed first (Readable).
  p.match_options = p.utf ? PCRE2_NO_UTF_CHECK : 0;
  if (!p.exact_case) options |= PCRE2_CASELESS;
  pcre2_compile_context* compile_context = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(compile_context, PCRE2_NEWLINE_ANYCRLF);
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  p.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                         &error_offset, compile_context);
  pcre2_compile_context_free(compile_context);
  if (!p.code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    size_t at = std::min<size_t>(error_offset, pattern.size());
    size_t characters = at;
    if (p.utf) {
      characters = 0;
      for (size_t i = 0; i < at; ++i) characters += (static_cast<uint8_t>(pattern[i]) & 0xC0) != 0x80;
    }
    p.error = "Bad pattern: " + std::string(reinterpret_cast<const char*>(message)) + " (at character " +
              std::to_string(characters + 1) + ")";
    return false;
  }
  p.jit = pcre2_jit_compile(p.code, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD) == 0;
  p.data = pcre2_match_data_create_from_pattern(p.code, nullptr);
  p.context = pcre2_match_context_create(nullptr);
  if (p.jit) {
    p.stack = pcre2_jit_stack_create(32 * 1024, kJitStackMost, nullptr);
    if (p.stack) pcre2_jit_stack_assign(p.context, nullptr, p.stack);
  }
  return true;
}

bool RegexPattern::ok() const { return impl_ && impl_->code; }
const std::string& RegexPattern::error() const {
  static const std::string kNone;
  return impl_ ? impl_->error : kNone;
}
bool RegexPattern::exact_case() const { return !impl_ || impl_->exact_case; }
bool RegexPattern::jit() const { return impl_ && impl_->jit; }

bool FindRegex(const RegexPattern& pattern, std::span<const uint8_t> text, size_t from, RegexMatch* match) {
  if (!pattern.ok() || from > text.size()) return false;
  const RegexPattern::Impl& p = *pattern.impl();
  const uint8_t* subject = Readable(p, text.data(), text.size(), line_scratch);
  return NextShown(p, subject, text.size(), CharacterStart(p, subject, text.size(), from), 0, match) == Hit::kFound;
}

void FindRegexMatchesInLine(std::span<const uint8_t> line, const RegexPattern& pattern,
                            std::vector<MatchSpan>& spans) {
  spans.clear();
  if (!pattern.ok()) return;
  const RegexPattern::Impl& p = *pattern.impl();
  size_t length = line.size();
  if (length > 0 && line[length - 1] == kLineFeed) --length;
  if (length > 0 && line[length - 1] == kCarriageReturn) --length;
  const uint8_t* text = Readable(p, line.data(), length, line_scratch);
  // A line with markup is matched on what it shows, any other as it is.
  const bool markup = p.utf && HoldsMarkup(text, static_cast<uint32_t>(length));
  for (size_t at = 0; at <= length;) {
    RegexMatch m;
    const Hit hit = markup ? MatchShownLine(p, text, 0, length, at, 0, &m) : MatchAt(p, text, length, at, 0, &m);
    if (hit != Hit::kFound) break;
    spans.push_back({static_cast<int32_t>(m.begin), static_cast<int32_t>(m.end)});
    if (m.end > m.begin) {
      at = m.end;
    } else {
      if (m.begin >= length) break;
      at = m.begin + CharLength(p, text, m.begin, length);
    }
  }
}

SearchResult RegexSearchForward(int fd, int64_t file_size, int64_t from_offset, const RegexPattern& pattern,
                                const SearchProgress& progress) {
  if (!pattern.ok()) return {};
  const RegexPattern::Impl& p = *pattern.impl();
  const int64_t from = std::max<int64_t>(from_offset, 0);
  const auto window = static_cast<size_t>(sizes.window_bytes);
  int64_t context = static_cast<int64_t>(sizes.context_bytes);
  if (p.utf && from > 0) {
    // A line with markup is read from its start, where its escapes begin.
    const int64_t line = NearLineStart(fd, from);
    if (line < 0) return Failed();
    context = std::max(context, from - line + 1);  // and the LF before it, for ^
  }
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[window + static_cast<size_t>(context)]);
  uint8_t* buf = buffer.get();
  std::vector<uint8_t> scratch;  // a window made well-formed, when it is not
  if (from > file_size) return {};
  int64_t reported = from;
  int64_t pos = from;
  for (;;) {
    const int64_t ws = std::max<int64_t>(0, pos - context);
    const auto start = static_cast<size_t>(pos - ws);
    const auto want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(start + window), file_size - ws));
    const ssize_t got = ReadAtOffset(fd, buf, want, ws);
    if (got < 0) return Failed();
    const auto n = static_cast<size_t>(got);
    if (n < want) file_size = ws + got;  // a file that shrank ends where its bytes end
    if (n < start) break;
    const bool at_end = ws + got >= file_size;
    uint32_t options = ws > 0 ? PCRE2_NOTBOL : 0;
    size_t end = n;
    if (!at_end) {
      const uint8_t* last_lf = static_cast<const uint8_t*>(memrchr(buf + start, kLineFeed, n - start));
      if (last_lf) {
        end = static_cast<size_t>(last_lf - buf) + 1;
      } else {
        end = CutAtCharacter(p, buf, start, n);
        options |= PCRE2_NOTEOL | PCRE2_PARTIAL_HARD;
      }
    }
    // The context begins with a whole character.
    const size_t skip = ws > 0 ? FirstWhole(p, buf, start) : 0;
    const uint8_t* subject = Readable(p, buf + skip, end - skip, scratch);
    const size_t first = CharacterStart(p, subject, end - skip, start - skip);
    RegexMatch m;
    Hit hit = NextShown(p, subject, end - skip, first, options, &m);
    if (hit == Hit::kPartial && m.begin > first) {
      pos = ws + static_cast<int64_t>(skip + m.begin);  // again with the match's start at the window's
      continue;
    }
    if (hit == Hit::kPartial) {
      // A match longer than the window: found as far as the window goes.
      hit = NextShown(p, subject, end - skip, first, options & ~static_cast<uint32_t>(PCRE2_PARTIAL_HARD), &m);
    }
    if (hit == Hit::kFound) return Found(fd, buf + skip, ws + static_cast<int64_t>(skip), m);
    if (at_end) break;
    pos = ws + static_cast<int64_t>(end);
    context = static_cast<int64_t>(sizes.context_bytes);
    if (progress && pos < file_size && pos - reported >= sizes.progress_bytes) {
      reported = pos;
      if (!progress(static_cast<double>(pos - from) / static_cast<double>(file_size - from))) return Cancelled();
    }
  }
  return {};
}

SearchResult RegexSearchBackward(int fd, int64_t from_offset, const RegexPattern& pattern,
                                 const SearchProgress& progress) {
  if (!pattern.ok()) return {};
  const RegexPattern::Impl& p = *pattern.impl();
  int64_t file_size = INT64_MAX;
  struct stat status;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) file_size = status.st_size;
  const int64_t from = std::min<int64_t>(from_offset, file_size);
  if (from <= 0) return {};
  const auto window = static_cast<size_t>(sizes.window_bytes);
  // The first window reads on past from, to the end of its line if that
  // lies within a window's length.
  const size_t ahead = window;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[window + ahead]);
  uint8_t* buf = buffer.get();
  std::vector<uint8_t> scratch;  // a window made well-formed, when it is not
  int64_t reported = from;
  int64_t limit_at = from;  // a match starts before it
  bool first = true;
  while (limit_at > 0) {
    const int64_t ws = std::max<int64_t>(0, limit_at - static_cast<int64_t>(window));
    const auto limit = static_cast<size_t>(limit_at - ws);
    const size_t want = limit + (first ? static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(ahead),
                                                                                 file_size - limit_at))
                                       : 0);
    const ssize_t got = ReadAtOffset(fd, buf, want, ws);
    if (got < 0) return Failed();
    const auto n = static_cast<size_t>(got);
    if (n < limit) {
      // Shorter than it was: from its new end.
      limit_at = ws + got;
      first = true;
      continue;
    }
    uint32_t options = 0;
    size_t end = limit;
    if (first) {
      const uint8_t* lf = FindLineFeed(buf, limit, n);
      if (lf) {
        end = static_cast<size_t>(lf - buf) + 1;
      } else {
        end = n;
        if (n == want && ws + got < file_size) options |= PCRE2_NOTEOL;
      }
    } else if (limit > 0 && buf[limit - 1] != kLineFeed) {
      options |= PCRE2_NOTEOL;  // inside a line longer than a window
    }
    // The window's lines begin after its first LF, unless one line fills it.
    size_t begin = 0;
    if (ws > 0) {
      const uint8_t* lf = FindLineFeed(buf, 0, limit);
      if (lf && static_cast<size_t>(lf - buf) + 1 < limit) {
        begin = static_cast<size_t>(lf - buf) + 1;
      } else {
        options |= PCRE2_NOTBOL;
      }
    }
    // A read that starts inside a character is matched from the next one.
    const size_t whole = begin == 0 && ws > 0 ? FirstWhole(p, buf, limit) : begin;
    const uint8_t* subject = Readable(p, buf + whole, end - whole, scratch);
    RegexMatch last{0, 0};
    bool found = false;
    size_t at = whole;
    while (at <= end) {
      RegexMatch m;
      if (NextShown(p, subject, end - whole, at - whole, options, &m) != Hit::kFound) break;
      m.begin += whole;
      m.end += whole;
      if (m.begin >= limit) break;
      last = m;
      found = true;
      at = m.end > m.begin ? m.end : m.begin + CharLength(p, subject, m.begin - whole, end - whole);
    }
    if (found) return Found(fd, buf, ws, last);
    limit_at = ws + static_cast<int64_t>(begin);
    first = false;
    if (progress && limit_at > 0 && reported - limit_at >= sizes.progress_bytes) {
      reported = limit_at;
      if (!progress(static_cast<double>(from - limit_at) / static_cast<double>(from))) return Cancelled();
    }
  }
  return {};
}

void SetRegexSearchSizes(const RegexSearchSizes& wanted) {
  sizes.window_bytes = std::max(wanted.window_bytes, 16);
  sizes.progress_bytes = std::max(wanted.progress_bytes, 1);
  sizes.context_bytes = std::max(wanted.context_bytes, 1);
}

}  // namespace tomeloom
