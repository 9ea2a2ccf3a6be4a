#include "app/catalogue_index.h"

// One pass over the file, piece by piece. A line splitter hands each line on
// with its number, its offset and its first bytes: all of a line where a
// heading may stand, six bytes elsewhere (enough for an end marker in either
// form). After the header a heading is expected; each heading makes a row
// and its record runs to the next end marker.
//
// Whether the file is UTF-8 is known only at its end, and a heading's menu
// text depends on it, so the headings are kept as they stand and turned into
// menu texts by Finish, with the messages in line order. Lines that begin
// with either form of the marker are markers while reading; a file that turns
// out not to be UTF-8 but has markers in UTF-8 is an error of its own, so the
// records found never depend on the decision. Every heading makes exactly one
// row, even one with errors, so that the rows printed stay beside the lines
// the messages name.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/catalogue_skim.h"
#include "platform/cp437.h"
#include "platform/escaped_name.h"
#include "platform/unicode.h"
#include "screen/row_rule.h"

namespace tomeloom {
namespace {

constexpr uint8_t kEndOfText = 0x1A;
constexpr size_t kLineMax = 255;
constexpr size_t kMessagesKept = 100;
constexpr std::string_view kPseudonymOf = " (pseudonym of ";
constexpr std::string_view kUtf8Marker = "\xE2\x88\x9A\xE2\x81\xBF";  // √ⁿ
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Said of a file that looks like UTF-8; the scanner adds where it stops being so.
constexpr std::string_view kNotUtf8Throughout = "it is not valid UTF-8 throughout";
// A heading of more bytes than this holds more than 255 characters even in
// UTF-8, so it is kept no further.
constexpr size_t kHeadingKept = 4 * kLineMax;
constexpr size_t kMarkerKept = kUtf8Marker.size();
constexpr size_t kReadChunk = size_t{128} << 10;
constexpr size_t kPageBytes = 4096;

// The plain letters of the accented ones of code page 437; "" for a byte
// that has none.
const std::array<const char*, 128> kPlainLetters = [] {
  std::array<const char*, 128> plain;
  plain.fill("");
  // clang-format off
  const char* const from_0x80[] = {
      "C", "u",  "e",  "a", "a", "a", "a", "c", "e", "e", "e", "i", "i", "i", "A", "A",  // 0x80
      "E", "ae", "AE", "o", "o", "o", "u", "u", "y", "O", "U", "",  "",  "",  "",  "",   // 0x90
      "a", "i",  "o",  "u", "n", "N"};                                                   // 0xA0
  // clang-format on
  for (size_t i = 0; i < std::size(from_0x80); ++i) plain[i] = from_0x80[i];
  plain[0xE1 - 0x80] = "ss";  // ß
  return plain;
}();

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
char ToLower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char ToUpper(char c) { return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Hex(uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

// True when the bytes from at on read as one UTF-8 character of two or more.
bool LooksLikeUtf8(std::string_view bytes, size_t at) {
  uint8_t lead = static_cast<uint8_t>(bytes[at]);
  size_t extra = lead >= 0xC2 && lead <= 0xDF   ? 1
                 : lead >= 0xE0 && lead <= 0xEF ? 2
                 : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                : 0;
  if (extra == 0 || at + extra >= bytes.size()) return false;
  for (size_t k = 1; k <= extra; ++k) {
    uint8_t next = static_cast<uint8_t>(bytes[at + k]);
    if (next < 0x80 || next > 0xBF) return false;
  }
  return true;
}

// A heading with TABs as blanks, runs of blanks as one and no blank at either
// end; Origin(i) is the place in the heading (from 0) of byte i. A heading
// that is tidy already (most are) is used as it is; the storage is kept from
// heading to heading, so that tidying costs no allocation.
struct Tidied {
  std::string_view bytes;
  bool as_is = true;
  std::string storage;
  std::vector<uint32_t> origin;
  uint32_t Origin(size_t i) const { return as_is ? static_cast<uint32_t>(i) : origin[i]; }
};

void Tidy(std::string_view heading, Tidied& t) {
  bool tidy = heading.empty() || (heading.front() != ' ' && heading.back() != ' ');
  for (size_t i = 0; tidy && i < heading.size(); ++i) {
    tidy = heading[i] != '\t' && !(heading[i] == ' ' && heading[i - 1] == ' ');
  }
  t.as_is = tidy;
  if (tidy) {
    t.bytes = heading;
    return;
  }
  t.storage.clear();
  t.origin.clear();
  for (size_t i = 0; i < heading.size(); ++i) {
    char c = heading[i] == '\t' ? ' ' : heading[i];
    if (c == ' ' && (t.storage.empty() || t.storage.back() == ' ')) continue;
    t.storage.push_back(c);
    t.origin.push_back(static_cast<uint32_t>(i));
  }
  if (!t.storage.empty() && t.storage.back() == ' ') {
    t.storage.pop_back();
    t.origin.pop_back();
  }
  t.bytes = t.storage;
}

// Where the name of a tidied heading ends: at its first " (", " - " or ", ".
size_t NameEnd(std::string_view tidied) {
  size_t end = tidied.size();
  for (std::string_view stop : {" (", " - ", ", "}) end = std::min(end, tidied.find(stop));
  return end;
}

// The ASCII form of bytes [from, to) of a tidied code page 437 heading,
// appended to out; the first byte that has none is named in *problem and
// shown as '?'.
void Plain(const Tidied& t, size_t from, size_t to, std::string_view heading, std::string* out,
           std::string* problem) {
  for (size_t i = from; i < to; ++i) {
    uint8_t b = static_cast<uint8_t>(t.bytes[i]);
    if (b >= 0x20 && b < 0x7F) {
      out->push_back(static_cast<char>(b));
      continue;
    }
    const char* plain = b >= 0x80 ? kPlainLetters[b - 0x80] : "";
    if (*plain) {
      *out += plain;
      continue;
    }
    out->push_back('?');
    if (problem->empty()) {
      size_t place = t.Origin(i);
      if (b < 0x80) {
        *problem = "control byte " + Hex(b) + " at byte " + std::to_string(place + 1) +
                   " of the heading, which names the entry";
      } else {
        std::string glyph;
        AppendUtf8(glyph, kCp437ToUnicode[b]);
        *problem = "byte " + Hex(b) + " (" + glyph + ") at byte " + std::to_string(place + 1) +
                   " of the heading is not a letter that the menu can show in ASCII";
        if (LooksLikeUtf8(heading, place)) {
          *problem += "; the file looks like UTF-8, but " + std::string(kNotUtf8Throughout) +
                      ", so it is read as code page 437";
        }
      }
    }
  }
}

// Characters that show nothing of their own but belong to the letters around
// them: the joiners of Indic and Arabic scripts and of emoji sequences.
bool IsJoiner(char32_t c) { return c == 0x200C || c == 0x200D; }

// Bytes [from, to) of a tidied UTF-8 heading as written, appended to out; the
// first character that a menu cannot show (a control or format character,
// or a byte that is not UTF-8) is named in *problem.
void AsWritten(const Tidied& t, size_t from, size_t to, std::string* out, std::string* problem) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(t.bytes.data());
  for (size_t i = from; i < to;) {
    if (bytes[i] >= 0x20 && bytes[i] < 0x7F) {
      out->push_back(static_cast<char>(bytes[i++]));
      continue;
    }
    Utf8Char c = DecodeUtf8(bytes + i, to - i);
    bool shows = c.valid && !IsControl(c.code_point) && (IsPrintable(c.code_point) || IsJoiner(c.code_point));
    if (!shows && problem->empty()) {
      std::string where = " at byte " + std::to_string(t.Origin(i) + 1) + " of the heading";
      if (!c.valid) {
        *problem = "byte " + Hex(bytes[i]) + where + " is not UTF-8";
      } else {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c.code_point));
        *problem = std::string(IsControl(c.code_point) ? "control character " : "character ") + code +
                   where + " is not one that the menu can show";
      }
    }
    out->append(t.bytes, i, c.length);
    i += c.length;
  }
}

bool IsSmallWord(std::string_view word) {
  static const char* const kSmall[] = {"a",  "an", "and", "at", "by",  "for", "from",
                                       "in", "of", "on",  "or", "the", "to",  "with"};
  if (word.size() > 4) return false;
  char lower[5] = {};
  for (size_t k = 0; k < word.size(); ++k) lower[k] = ToLower(word[k]);
  for (const char* small : kSmall) {
    if (std::string_view(lower, word.size()) == small) return true;
  }
  return false;
}

// The characters of a UTF-8 text (a byte that is not UTF-8 as itself).
std::u32string Characters(std::string_view utf8) {
  std::u32string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  for (size_t i = 0; i < utf8.size();) {
    Utf8Char c = DecodeUtf8(bytes + i, utf8.size() - i);
    out.push_back(c.code_point);
    i += c.length;
  }
  return out;
}

// A name in capitals ("FILMS AND SERIALS", "ΣΤΑΝΙΣΛΑΟΣ") as a menu shows it,
// by Unicode case in UTF-8; any other name (initials such as "H. K."
// included, and a script without case) stays as written.
void Capitalise(std::string& name, bool utf8) {
  bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
  if (!utf8 || ascii) {
    bool has_small = std::any_of(name.begin(), name.end(), IsLower);
    bool has_word = false;
    for (size_t i = 0; i + 1 < name.size(); ++i) {
      if (IsUpper(name[i]) && IsUpper(name[i + 1])) has_word = true;
    }
    if (has_small || !has_word) return;
    size_t start = 0;
    while (start <= name.size()) {
      size_t end = std::min(name.find(' ', start), name.size());
      bool small = start > 0 && IsSmallWord(std::string_view(name).substr(start, end - start));
      for (size_t k = start; k < end; ++k) name[k] = small || k > start ? ToLower(name[k]) : ToUpper(name[k]);
      start = end + 1;
    }
    return;
  }
  // Most names have a small letter, often an ASCII one: those are known
  // without a list of their characters.
  if (std::any_of(name.begin(), name.end(), IsLower)) return;
  bool has_word = false;
  bool upper_before = false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  for (size_t i = 0; i < name.size();) {
    Utf8Char c = DecodeUtf8(bytes + i, name.size() - i);
    if (IsLowerCase(c.code_point)) return;
    const bool upper = IsUpperCase(c.code_point);
    has_word = has_word || (upper && upper_before);
    upper_before = upper;
    i += c.length;
  }
  if (!has_word) return;
  std::u32string chars = Characters(name);
  std::string out;
  size_t start = 0;
  while (start <= chars.size()) {
    size_t end = std::min(chars.find(U' ', start), chars.size());
    std::u32string_view word = std::u32string_view(chars).substr(start, end - start);
    std::string ascii_word;
    for (char32_t c : word) ascii_word.push_back(c < 0x80 ? static_cast<char>(c) : '\x80');
    bool small = start > 0 && IsSmallWord(ascii_word);
    for (size_t k = 0; k < word.size(); ++k) {
      char32_t c = small || k > 0 ? LowerCase(word[k]) : TitleCase(word[k]);
      // A Greek sigma that ends a word takes its final form.
      if (c == U'\u03C3' && k > 0 && IsLetter(word[k - 1]) && (k + 1 == word.size() || !IsLetter(word[k + 1]))) {
        c = U'\u03C2';
      }
      AppendUtf8(out, c);
    }
    if (end < chars.size()) out.push_back(' ');
    start = end + 1;
  }
  name = std::move(out);
}

void Trim(std::string& s) {
  size_t end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
  size_t begin = s.find_first_not_of(' ');
  s.erase(0, begin == std::string::npos ? s.size() : begin);
}

// The room a text takes in the menu: its bytes, or in UTF-8 its columns.
int Room(std::string_view text, bool utf8) {
  if (!utf8 || std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
    return static_cast<int>(text.size());
  }
  return static_cast<int>(
      RowColumns(RowCode::kUtf8, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size())));
}

// The bytes of text's longest start that takes at most room.
size_t Fit(std::string_view text, int room, bool utf8) {
  const uint32_t size = static_cast<uint32_t>(text.size());
  const uint32_t columns = static_cast<uint32_t>(std::max(room, 0));
  if (!utf8) return std::min(size, columns);
  return StopWithin(RowCode::kUtf8, reinterpret_cast<const uint8_t*>(text.data()), size, columns, size).offset;
}

// A text cut to kIndexTextMax (bytes, or in UTF-8 columns at a cluster's
// boundary) that keeps its form: a pseudonym keeps its closing bracket, and a
// cut never leaves a trailing blank or '&'.
std::string Cut(std::string text, bool utf8) {
  const int max = static_cast<int>(kIndexTextMax);
  if (Room(text, utf8) <= max) return text;
  size_t open = text.rfind(" [");
  if (open != std::string::npos && text.back() == ']') {
    int before = Room(std::string_view(text).substr(0, open), utf8);
    int room = before + 4 <= max ? max - before - 3 : 0;
    std::string pen = text.substr(open + 2, text.size() - open - 3);
    pen.erase(Fit(pen, room, utf8));
    Trim(pen);
    if (!pen.empty()) return text.substr(0, open) + " [" + pen + "]";
    text.erase(open);
  }
  text.erase(Fit(text, max, utf8));
  for (;;) {
    size_t size = text.size();
    while (text.size() > 1 && text.back() == ' ') text.pop_back();
    if (text.size() > 1 && text.back() == '&') text.pop_back();
    if (text.size() == size) return text;
  }
}

// What is wrong with the form of a menu text, or "" when nothing is.
std::string FormProblem(const std::string& text) {
  if (!JointFormHolds(text)) return "has a '&' that does not stand between two names as 'name & name'";
  if (!PseudonymFormHolds(text)) {
    return "has square brackets that are not one ' [pseudonym]' after the name";
  }
  return "";
}

class Report {
 public:
  Report(IndexResult& result, std::string_view file_name)
      : result_(result), file_name_(file_name) {}

  void Error(uint64_t line, const std::string& problem) { Add("error", line, problem); }
  void Warning(uint64_t line, const std::string& problem) { Add("warning", line, problem); }

  // Of the row whose text was added last.
  void RowError(uint64_t line, const std::string& problem) {
    Add("error", line, problem, result_.rows.texts.count());
  }
  void RowWarning(uint64_t line, const std::string& problem) {
    Add("warning", line, problem, result_.rows.texts.count());
  }

  bool Full() const { return result_.messages.size() >= kMessagesKept; }
  // Errors counted but left unsaid: they come after the messages kept.
  void ErrorsLeftOut(uint64_t count) {
    result_.errors += static_cast<int>(count);
    dropped_ += count;
  }
  void WarningsLeftOut(uint64_t count) {
    result_.warnings += static_cast<int>(count);
    dropped_ += count;
  }

  // Said whatever the count of messages kept.
  void Note(const std::string& text) { notes_.push_back("note: " + EscapedName(file_name_) + ": " + text); }

  void Finish() {
    result_.messages.insert(result_.messages.end(), notes_.begin(), notes_.end());
    if (dropped_ > 0) {
      result_.messages.push_back("note: " + std::to_string(dropped_) +
                                 " more messages were left out");
    }
  }

 private:
  void Add(const char* severity, uint64_t line, const std::string& problem, size_t row = 0) {
    (severity[0] == 'e' ? result_.errors : result_.warnings) += 1;
    if (Full()) {
      ++dropped_;
      return;
    }
    std::string where = EscapedName(file_name_);
    if (line > 0) where += " line " + std::to_string(line);
    if (row > 0) {
      where += ", row " + std::to_string(row) + " (" + std::string(result_.rows.texts[static_cast<uint32_t>(row)]) + ")";
    }
    result_.messages.push_back(std::string(severity) + ": " + where + ": " + problem);
  }

  IndexResult& result_;
  std::string_view file_name_;
  uint64_t dropped_ = 0;
  std::vector<std::string> notes_;
};

std::string Ordinal(size_t n) {
  const char* suffix = n % 100 >= 11 && n % 100 <= 13 ? "th"
                       : n % 10 == 1                  ? "st"
                       : n % 10 == 2                  ? "nd"
                       : n % 10 == 3                  ? "rd"
                                                      : "th";
  return std::to_string(n) + suffix;
}

// One line as the splitter hands it on.
struct LineInfo {
  uint64_t number;        // from 1
  uint64_t offset;        // of its first byte
  uint64_t length;        // its bytes, the line end not counted
  std::string_view head;  // its first bytes, as many as asked for
  bool blank;             // only blanks and TABs (when asked for)
  // Of a heading, where they were found already: HeadingBytesUsed(head) and
  // its characters; kNotFound otherwise.
  uint32_t used = kNotFound;
  uint16_t characters = 0;
  static constexpr uint32_t kNotFound = UINT32_MAX;
};

struct ChunkResult;

// What a sink wants of the line about to begin.
struct Wanted {
  size_t keep = 0;          // how many of its first bytes
  bool tell_blank = false;  // whether it holds only blanks and TABs
  // Lines that cannot begin with a marker may pass untold, the first of them
  // this one, but none that reaches the sink's SkimBefore() or past it.
  bool skim = false;
};

// Splits the text into lines as ReadLine does with any_line_end: CR LF, LF or
// CR end a line, 0x1A ends the text. A UTF-8 byte order mark at the very
// start belongs to no line. Sink gives, for each line before it begins, what
// it wants of it (Wanted), and takes the line when it ends.
class LineSplitter {
 public:
  LineSplitter() = default;
  // Of bytes that begin elsewhere than at the file's start: no byte order
  // mark is looked for.
  struct WithinFile {};
  explicit LineSplitter(WithinFile) : bom_done_(true) {}

  template <class Sink>
  void Feed(const uint8_t* bytes, size_t size, Sink& sink) {
    const void* stop = ended_ ? nullptr : std::memchr(bytes, kEndOfText, size);
    Feed(bytes, size, stop ? static_cast<size_t>(static_cast<const uint8_t*>(stop) - bytes) : size, sink);
  }

  // The same, where text, the bytes before the first 0x1A (or size), is known.
  template <class Sink>
  void Feed(const uint8_t* bytes, size_t size, size_t text, Sink& sink) {
    if (ended_) {
      after_end_ += size;
      return;
    }
    Split(bytes, text, sink);
    if (text < size) {
      ended_ = true;
      end_on_line_ = length_ > 0;
      after_end_ = size - text - 1;
    }
  }

  // The text's last line, if it has no line end.
  template <class Sink>
  void Finish(Sink& sink) {
    if (!bom_done_ && bom_matched_ > 0) {
      bom_done_ = true;
      Take(reinterpret_cast<const uint8_t*>(kByteOrderMark.data()), bom_matched_);
    }
    if (length_ > 0) EndLine(sink, position_);
  }

  // A chunk of the file split by a splitter of its own (ReadChunk), taken as
  // if its bytes had been fed here: its first line goes on with the line
  // under way, its lines told are told, and the others pass as skimmed ones.
  template <class Sink>
  void Join(const ChunkResult& chunk, Sink& sink);

  uint64_t lines() const { return number_; }
  // The byte order mark is past or ruled out, so what follows it is split
  // alike wherever a piece begins.
  bool settled() const { return bom_done_ && started_; }
  // The line under way.
  uint64_t line_start() const { return line_start_; }
  uint64_t length() const { return length_; }
  std::string_view head() const { return head_; }
  bool blank() const { return blank_; }
  bool pending_cr() const { return pending_cr_; }
  bool ended_by_1a() const { return ended_; }
  // The 0x1A stands on the last line, or on the next one when that ended.
  bool end_on_line() const { return end_on_line_; }
  uint64_t after_end() const { return after_end_; }

 private:
  template <class Sink>
  void Split(const uint8_t* bytes, size_t size, Sink& sink) {
    size_t i = 0;
    if (!started_ && size > 0) {
      started_ = true;
      Want(sink);
    }
    // The mark may come in pieces; bytes that begin it and then part from it
    // are the first line's own.
    while (bom_matched_ < kByteOrderMark.size() && !bom_done_ && i < size) {
      if (bytes[i] != static_cast<uint8_t>(kByteOrderMark[bom_matched_])) {
        bom_done_ = true;
        Take(reinterpret_cast<const uint8_t*>(kByteOrderMark.data()), bom_matched_);
        break;
      }
      ++bom_matched_;
      ++i;
      if (bom_matched_ == kByteOrderMark.size()) {
        bom_done_ = true;
        line_start_ = bom_matched_;
      }
    }
    if (pending_cr_ && size > 0) {
      pending_cr_ = false;
      if (bytes[0] == '\n') {
        i = 1;
        line_start_ = position_ + 1;
      }
    }
    // The next LF, found with memchr and looked for again only once passed,
    // and the next CR, looked for only before it: next_cr == next_lf says
    // there is none before the LF.
    auto find = [&](size_t from, size_t to, uint8_t byte) {
      const void* at = from < to ? std::memchr(bytes + from, byte, to - from) : nullptr;
      return at ? static_cast<size_t>(static_cast<const uint8_t*>(at) - bytes) : to;
    };
    size_t next_lf = find(i, size, '\n');
    size_t next_cr = find(i, next_lf, '\r');
    while (i < size) {
      i = Skim(bytes, i, size, sink.SkimBefore());
      if (i == size) break;
      if (next_lf < i) next_lf = find(i, size, '\n');
      if (next_cr < i) next_cr = find(i, next_lf, '\r');
      size_t j = std::min(next_cr, next_lf);
      Take(bytes + i, j - i);
      if (j == size) break;
      size_t next = j + 1;
      if (bytes[j] == '\r') {
        if (next < size) {
          if (bytes[next] == '\n') ++next;
        } else {
          pending_cr_ = true;
        }
      }
      EndLine(sink, position_ + next);
      i = next;
    }
    position_ += size;
  }

  void Take(const uint8_t* bytes, size_t count) {
    length_ += count;
    if (head_.size() < keep_) {
      head_.append(reinterpret_cast<const char*>(bytes), std::min(count, keep_ - head_.size()));
    }
    if (tell_blank_ && blank_) {
      for (size_t k = 0; k < count; ++k) {
        if (bytes[k] != ' ' && bytes[k] != '\t') {
          blank_ = false;
          break;
        }
      }
    }
  }

  // Of a line's bytes only its first ones, and whether all are blanks.
  void TakeKnown(std::string_view head, uint64_t count, bool blank) {
    length_ += count;
    if (head_.size() < keep_) head_.append(head.substr(0, keep_ - head_.size()));
    if (tell_blank_ && blank_) blank_ = blank;
  }

  template <class Sink>
  void Want(Sink& sink) {
    Wanted wanted = sink.Want(number_ + 1);
    keep_ = wanted.keep;
    tell_blank_ = wanted.tell_blank;
    skim_ = wanted.skim;
  }

  // At the start of a line that may pass untold: the lines before the next
  // one that may begin with a marker go by counted only, and none from the
  // offset before on. That offset is asked afresh each time: a fault of
  // UTF-8 found since the line's Want must not be passed.
  size_t Skim(const uint8_t* bytes, size_t i, size_t size, uint64_t before) {
    if (!skim_ || length_ != 0 || !bom_done_) return i;
    size_t n = size - i;
    if (before <= position_ + i) return i;
    if (before - position_ - i < n) n = static_cast<size_t>(before - position_ - i);
    uint64_t ends = 0;
    size_t passed = SkimLines(bytes + i, n, &ends);
    if (ends == 0) return i;
    number_ += ends;
    line_start_ = position_ + i + passed;
    return i + passed;
  }

  template <class Sink>
  void EndLine(Sink& sink, uint64_t next_start) {
    ++number_;
    sink.Line(LineInfo{number_, line_start_, length_, head_, blank_}, next_start);
    line_start_ = next_start;
    length_ = 0;
    head_.clear();
    blank_ = true;
    Want(sink);
  }

  uint64_t position_ = 0;    // of the next byte fed
  uint64_t line_start_ = 0;  // of the line being read
  uint64_t length_ = 0;
  uint64_t number_ = 0;  // lines ended so far
  std::string head_;
  size_t keep_ = 0;
  bool tell_blank_ = false;
  bool skim_ = false;
  bool blank_ = true;
  bool started_ = false;
  size_t bom_matched_ = 0;  // bytes of a byte order mark seen at the start
  bool bom_done_ = false;
  bool pending_cr_ = false;  // a CR ended the last piece: an LF first in the next is its own
  bool ended_ = false;
  bool end_on_line_ = false;
  uint64_t after_end_ = 0;
};

// Checks that the text is UTF-8 as it goes by; after the first fault it
// looks no further.
class Utf8Check {
 public:
  // Checks the bytes before the first 0x1A, and returns how many those are
  // (size when there is none).
  size_t FeedText(const uint8_t* bytes, size_t size, uint64_t base) {
    // The bytes that end a character under way hold no 0x1A: that is a fault.
    size_t i = count_ > 0 ? ByBytes(bytes, 0, size, base, true) : 0;
    size_t no_end_before = i;
    if (valid_ && count_ == 0 && i < size) {
      // Whole blocks at once; byte by byte from the character the blocks
      // cut, or from the block that shows a fault or a 0x1A.
      bool high = false;
      size_t blocks = i + Utf8BlocksValid(bytes + i, size - i, &high);
      no_end_before = blocks;
      if (high) multibyte_ = true;
      for (size_t k = 1; k <= 3 && k <= blocks - i; ++k) {
        uint8_t b = bytes[blocks - k];
        if (b < 0x80) break;
        if (b >= 0xC0) {
          blocks -= k;
          break;
        }
      }
      i = blocks;
    }
    const void* stop = std::memchr(bytes + no_end_before, kEndOfText, size - no_end_before);
    const size_t text = stop ? static_cast<size_t>(static_cast<const uint8_t*>(stop) - bytes) : size;
    ByBytes(bytes, i, text, base, false);
    if (stop) End();
    return text;
  }

  void End() {
    if (valid_ && count_ > 0) Fault(lead_at_, held_[0]);
  }

  // The check of the bytes that follow, made elsewhere from a character's
  // start, and what it found, taken as this one's when no character is under
  // way here.
  void Continue(const Utf8Check& after) {
    if (!valid_ || count_ > 0) return;
    multibyte_ = multibyte_ || after.multibyte_;
    valid_ = after.valid_;
    fault_at_ = after.fault_at_;
    fault_byte_ = after.fault_byte_;
    std::memcpy(held_, after.held_, sizeof held_);
    count_ = after.count_;
    lead_at_ = after.lead_at_;
  }

  bool valid() const { return valid_; }
  bool under_way() const { return count_ > 0; }
  bool multibyte() const { return multibyte_; }
  uint64_t fault_at() const { return fault_at_; }
  uint8_t fault_byte() const { return fault_byte_; }

 private:
  // Checks bytes[i..size) one by one, and stops there, at a fault or (with
  // to_boundary) where a character ends; returns where it stopped.
  size_t ByBytes(const uint8_t* bytes, size_t i, size_t size, uint64_t base, bool to_boundary) {
    while (valid_ && i < size) {
      if (count_ == 0) {
        if (to_boundary) return i;
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= size) {
          uint64_t word;
          std::memcpy(&word, bytes + i, 8);
          if (word & 0x8080808080808080u) break;
          i += 8;
        }
        if (i == size) break;
        uint8_t b = bytes[i];
        if (b < 0x80) {
          ++i;
          continue;
        }
        if (Utf8Length(b) == 0) {
          Fault(base + i, b);
          break;
        }
        lead_at_ = base + i;
      }
      // A character's bytes may be split between two pieces.
      held_[count_++] = bytes[i];
      if (!IsUtf8Prefix(held_, count_)) {
        Fault(lead_at_, held_[0]);
        break;
      }
      ++i;
      if (count_ == static_cast<size_t>(Utf8Length(held_[0]))) {
        count_ = 0;
        multibyte_ = true;
      }
    }
    return i;
  }

  void Fault(uint64_t at, uint8_t byte) {
    valid_ = false;
    fault_at_ = at;
    fault_byte_ = byte;
  }

  bool valid_ = true;
  bool multibyte_ = false;
  uint8_t held_[4] = {};  // the character under way
  size_t count_ = 0;
  uint64_t lead_at_ = 0;
  uint64_t fault_at_ = 0;
  uint8_t fault_byte_ = 0;
};

// A line of a chunk that its reader told: one that may matter, whatever the
// lines before the chunk were. Numbers and offsets count in the chunk, which
// is never larger than kIndexFileMax.
struct ChunkLine {
  uint32_t number;  // from 1: the first is the rest of the line under way
  uint32_t offset;
  uint32_t length;
  uint32_t next_start;
  uint32_t head_at;  // in ChunkResult::heads
  uint16_t head_size;
  uint16_t used;  // as in LineInfo, kNotFound as kUsedNotFound
  uint16_t characters;
  bool blank;
  static constexpr uint16_t kUsedNotFound = UINT16_MAX;
};
static_assert(kHeadingKept < ChunkLine::kUsedNotFound);

// What the reader of one chunk of the file found in it, for the splitting
// to take in file order.
struct ChunkResult {
  uint64_t offset = 0;  // of the chunk in the file
  uint64_t size = 0;    // the bytes read
  bool file_ends = false;  // the read came short: the file ends here
  int error = 0;           // errno of a failed read
  bool crowded = false;    // too much to tell: the chunk is split again where it is taken
  std::exception_ptr failure;
  // Its first bytes, and how many of them continue a character from before
  // (at most 3): the check below begins after them.
  uint8_t first[4] = {};
  size_t first_count = 0;
  size_t continuing = 0;
  Utf8Check utf8;
  uint64_t text = 0;  // the bytes before a 0x1A
  std::string heads;
  std::vector<ChunkLine> lines;  // in order
  uint64_t ends = 0;             // line ends in the text
  ChunkLine tail{};              // the line under way at its end
  bool pending_cr = false;       // its text ends with a CR

  std::string_view Head(const ChunkLine& line) const {
    return std::string_view(heads).substr(line.head_at, line.head_size);
  }
};

template <class Sink>
void LineSplitter::Join(const ChunkResult& chunk, Sink& sink) {
  if (ended_) {
    after_end_ += chunk.size;
    return;
  }
  if (chunk.text > 0) {
    if (!started_) {
      started_ = true;
      Want(sink);
    }
    const uint64_t before = number_;
    size_t k = 0;
    // An LF right after a CR that ended the chunk before is that line's end.
    const bool eaten = pending_cr_ && chunk.first[0] == '\n';
    pending_cr_ = false;
    if (eaten) {
      line_start_ = position_ + 1;
      k = 1;
    } else {
      const ChunkLine& first = chunk.ends > 0 ? chunk.lines[0] : chunk.tail;
      TakeKnown(chunk.Head(first), first.length, first.blank);
      if (chunk.ends > 0) {
        EndLine(sink, position_ + first.next_start);
        k = 1;
      }
    }
    const uint64_t shift = before - (eaten ? 1 : 0);
    for (; k < chunk.lines.size(); ++k) {
      const ChunkLine& line = chunk.lines[k];
      number_ = shift + line.number - 1;
      line_start_ = position_ + line.offset;
      Want(sink);
      const std::string_view head = chunk.Head(line).substr(0, keep_);
      ++number_;
      const uint32_t used = line.used == ChunkLine::kUsedNotFound ? LineInfo::kNotFound : line.used;
      sink.Line(LineInfo{number_, line_start_, line.length, head, tell_blank_ ? line.blank : true, used,
                         line.characters},
                position_ + line.next_start);
    }
    if (chunk.ends > 0) {
      number_ = shift + chunk.ends;
      line_start_ = position_ + chunk.tail.offset;
      Want(sink);
      length_ = 0;
      head_.clear();
      blank_ = true;
      TakeKnown(chunk.Head(chunk.tail), chunk.tail.length, chunk.tail.blank);
    }
    pending_cr_ = chunk.pending_cr;
    position_ += chunk.text;
  }
  if (chunk.text < chunk.size) {
    ended_ = true;
    end_on_line_ = length_ > 0;
    after_end_ = chunk.size - chunk.text - 1;
  }
}

bool IsMarkerHead(std::string_view head) {
  return IsEndMarker(head) || head.substr(0, kUtf8Marker.size()) == kUtf8Marker;
}

// What a 0xFF of a shown line is to the screen writer, which reads the line
// from its start: an escape's start, its colour, or the character after it.
enum EscapePart : uint8_t { kEscapeStart, kEscapeColour, kEscapeCharacter };
constexpr uint8_t kColourEscapeByte = 0xFF;
constexpr int kLineEnds = -1;  // no byte after the 0xFF: the row's blank follows it

// What the lines after the header gave, in line order.
struct Event {
  enum Kind : uint8_t { kHeaderMarker, kHeading, kMarkers, kBlanks, kEscape };
  Kind kind;
  uint64_t line;   // the first line
  uint64_t count;  // kMarkers, kBlanks: lines in a row from line on; kEscape: the 0xFF's byte, from 1
  uint64_t after;  // kMarkers, kBlanks: the marker (or the header's end) before line
  EscapePart part = kEscapeStart;  // kEscape
  int16_t next = kLineEnds;        // kEscape: the byte after it
};

// A 0xFF of a shown line, as a warning's text.
std::string EscapeProblem(const Event& event) {
  const std::string byte = "byte 0xFF at byte " + std::to_string(event.count);
  switch (event.part) {
    case kEscapeStart:
      return byte + " is a colour escape when the record is shown: " +
             (event.next == kLineEnds ? std::string("it ends the line, so the blank after it (0x20)")
                                      : "the byte after it (" + Hex(static_cast<uint8_t>(event.next)) + ")") +
             " is not shown, and the rest of the row takes it as its colour";
    case kEscapeColour:
      return byte + " is the colour of the colour escape at byte " + std::to_string(event.count - 1) +
             " when the record is shown, and is not shown";
    case kEscapeCharacter:
      break;
  }
  return byte + " follows a colour escape's colour, so it is shown as a blank (a no-break space)";
}

// Structural errors told line by line; later ones are only counted, so that
// a wholly wrong file costs no more memory than a right one.
constexpr size_t kEventsKept = kMessagesKept + 1;

std::string Follows(uint64_t after, uint64_t header) {
  return after == header ? "right after the header"
                         : "right after the end marker on line " + std::to_string(after);
}

}  // namespace

bool IsEndMarker(std::string_view line) {
  return line.size() >= 2 && static_cast<uint8_t>(line[0]) == 0xFB &&
         static_cast<uint8_t>(line[1]) == 0xFC;
}

bool JointFormHolds(std::string_view text) {
  size_t amp = text.find('&');
  if (amp == std::string_view::npos) return true;
  if (text.find('&', amp + 1) != std::string_view::npos) return false;
  // Each name has a byte at each end that is not a blank.
  return amp >= 3 && text.substr(amp - 1, 3) == " & " && text[1] != ' ' && text[amp - 2] != ' ' &&
         amp + 2 < text.size() && text[amp + 2] != ' ' && text.back() != ' ';
}

bool PseudonymFormHolds(std::string_view text) {
  size_t open = text.find('[');
  if (open == std::string_view::npos && text.find(']') == std::string_view::npos) return true;
  // " Name [Pen]": a name and a pen name, neither beginning with a blank.
  return open != std::string_view::npos && std::count(text.begin(), text.end(), '[') == 1 &&
         std::count(text.begin(), text.end(), ']') == 1 && text.back() == ']' && text[0] == ' ' &&
         open >= 3 && text[open - 1] == ' ' && text[1] != ' ' && open + 2 < text.size() &&
         text[open + 1] != ' ';
}

namespace {

Tidied& Scratch() {
  static thread_local Tidied tidied;
  return tidied;
}

// Where the pseudonym's real name ends in a tidied heading whose name ends at
// end, when it is one ("Pen (pseudonym of Real, ..."): npos when the heading
// is none, size() when the real name is not ended.
size_t RealNameEnd(std::string_view tidied, size_t end) {
  if (tidied.compare(end, kPseudonymOf.size(), kPseudonymOf) != 0) return std::string::npos;
  size_t real_to = tidied.find_first_of(",)", end + kPseudonymOf.size());
  return real_to == std::string::npos ? tidied.size() : real_to;
}

}  // namespace

std::string MenuTextOfHeading(std::string_view heading, std::string* problem, bool utf8) {
  problem->clear();
  Tidied& t = Scratch();
  Tidy(heading, t);
  auto name_of = [&](size_t from, size_t to) {
    std::string name;
    if (utf8) {
      AsWritten(t, from, to, &name, problem);
    } else {
      Plain(t, from, to, heading, &name, problem);
    }
    Trim(name);  // "Name , ..." stops at the comma
    Capitalise(name, utf8);
    return name;
  };
  size_t end = NameEnd(t.bytes);
  std::string name = name_of(0, end);
  if (name.empty() && problem->empty()) {
    *problem = "the heading names nothing before its first ' (', ' - ' or ', '";
  }
  size_t real_to = RealNameEnd(t.bytes, end);
  if (real_to == std::string::npos) return " " + name;
  if (real_to == t.bytes.size() && problem->empty()) {
    *problem = "the real name after '(pseudonym of' is not ended by ',' or ')'";
  }
  std::string real = name_of(end + kPseudonymOf.size(), real_to);
  if (real.empty() && problem->empty()) *problem = "the heading has no real name after '(pseudonym of'";
  return " " + real + " [" + name + "]";
}

size_t HeadingBytesUsed(std::string_view heading) {
  Tidied& t = Scratch();
  Tidy(heading, t);
  size_t end = NameEnd(t.bytes);
  if (end == t.bytes.size()) return heading.size();
  size_t real_to = RealNameEnd(t.bytes, end);
  // Through what tells the stop from the rest when it is tidied again: its
  // '(', or the byte after " - " or ", ", which is no blank.
  size_t last = real_to != std::string::npos ? real_to
                : t.bytes[end] == ','        ? end + 2
                : t.bytes[end + 1] == '-'    ? end + 3
                                             : end + 1;
  if (last >= t.bytes.size()) return heading.size();
  return t.Origin(last) + 1;
}

namespace {

// What a heading gives that is more than its menu text: a problem, the text
// before a cut, a fault of its form.
struct RowNote {
  size_t row;  // from 0
  std::string problem;
  std::string uncut;  // empty when nothing was cut
  std::string form;
};

// The menu texts of a run of headings, cut to fit, and the notes of those
// that have any, in row order.
struct HeadingTexts {
  TextList texts;
  int widest = 0;
  std::vector<RowNote> notes;
};

// The texts of entries [from, to) of heads, whose first is row first_row.
void MakeMenuTexts(const TextList& heads, uint32_t from, uint32_t to, size_t first_row, bool utf8,
                   HeadingTexts* out) {
  std::string problem;
  // A menu text is its heading's bytes or fewer, but for its leading blank
  // and a pseudonym's " [" and "]": room for all but a rare one, so that the
  // list seldom grows by copying itself.
  out->texts.Reserve(to - from, heads.Offset(to) - heads.Offset(from) + 3u * (to - from));
  for (uint32_t entry = from; entry < to; ++entry) {
    std::string text = MenuTextOfHeading(heads[entry], &problem, utf8);
    // Measured once: most texts fit.
    const int room = Room(text, utf8);
    const bool fits = room <= static_cast<int>(kIndexTextMax);
    std::string cut = fits ? std::string() : Cut(text, utf8);
    const std::string& shown = fits ? text : cut;
    out->texts.Add(shown);
    out->widest = std::max(out->widest, fits ? room : Room(cut, utf8));
    std::string form = problem.empty() ? FormProblem(shown) : std::string();
    if (problem.empty() && fits && form.empty()) continue;
    out->notes.push_back({first_row + entry - 1u, problem, !fits && cut != text ? text : std::string(), form});
  }
}

// A run of headings and, once made, their menu texts, in one part or more.
struct HeadingBlock {
  TextList heads;
  size_t first_row = 0;
  std::vector<HeadingTexts> parts;
  int made_as = -1;  // 1 when the texts are made as UTF-8, 0 as code page 437
};
// Small enough that little is left to make at the end; not smaller, as many
// small lists leave the heap in pieces (blocks of 2048 cost 2 MB more at the
// peak).
constexpr uint32_t kHeadingsPerBlock = 4096;

// Each heading's text depends on that heading alone, so the texts of a long
// catalogue's headings are made a block at a time by a few threads, while the
// file is still being read: as UTF-8 or not as the file looks so far, and
// made again at its end where that guess was wrong. The threads end with the
// index; no signal is delivered to them, so one still finds the thread it did
// before.
class MenuTextMakers {
 public:
  ~MenuTextMakers() { Stop(); }

  // In parts (at most one for each thread and this one), each of
  // kHeadingsPerPart at least.
  void Make(HeadingBlock* block, bool utf8, bool in_parts = false) {
    constexpr uint32_t kHeadingsPerPart = 1024;
    const uint32_t count = block->heads.count();
    const size_t parts =
        in_parts ? std::clamp<size_t>(count / kHeadingsPerPart, 1, Wanted() + 1) : 1;
    block->parts.assign(parts, HeadingTexts());
    block->made_as = utf8 ? 1 : 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t k = 0; k < parts; ++k) {
        const uint32_t from = 1 + static_cast<uint32_t>(uint64_t{count} * k / parts);
        const uint32_t to = 1 + static_cast<uint32_t>(uint64_t{count} * (k + 1) / parts);
        queue_.push_back({block, from, to, &block->parts[k], utf8});
      }
    }
    // A block made in parts at the end is helped by this thread, which waits
    // for it: one part is its own.
    const size_t helpers = in_parts ? parts - 1 : 1;
    for (size_t k = 0; k < helpers && workers_.size() < Wanted(); ++k) Start();
    wake_.notify_all();
  }

  // Makes what is still queued, helped by the threads, and ends them.
  void Finish() {
    for (Job job; Take(&job, false);) Run(job);
    Stop();
    stopping_ = false;
  }

 private:
  struct Job {
    HeadingBlock* block = nullptr;
    uint32_t from = 0, to = 0;
    HeadingTexts* out = nullptr;
    bool utf8 = false;
  };

  static size_t Wanted() {
    constexpr unsigned kThreadsMax = 3;  // beside the three that read the file
    const unsigned cores = std::thread::hardware_concurrency();
    return std::min(kThreadsMax, cores > 1 ? cores - 1 : 0u);
  }

  static void Run(const Job& job) {
    MakeMenuTexts(job.block->heads, job.from, job.to, job.block->first_row, job.utf8, job.out);
  }

  bool Take(Job* job, bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait) wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return false;
    *job = queue_.front();
    queue_.pop_front();
    return true;
  }

  void Start() {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      workers_.emplace_back([this] {
        for (Job job; Take(&job, true);) Run(job);
      });
    } catch (const std::system_error&) {
      // No thread to be had: the blocks are made by the reading one.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The characters of a heading's first bytes, as UTF-8 counts them.
uint16_t HeadCharacters(std::string_view head) {
  size_t characters = 0;
  for (char c : head) characters += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return static_cast<uint16_t>(characters);
}

}  // namespace

struct CatalogueScanner::State {
  explicit State(int header_lines) : header(static_cast<uint64_t>(std::max(header_lines, 0))) {}

  // The splitter's sink. Book lines go by uncounted but for their number.
  Wanted Want(uint64_t line) const {
    Wanted wanted;
    bool heading = line > header && in_record == false;
    // A record's line is read for 0xFF as far as the program reads it.
    wanted.keep = heading ? kHeadingKept : line > header ? kLineMax : kMarkerKept;
    wanted.tell_blank = heading;
    wanted.skim = line > header && in_record;
    return wanted;
  }
  // Book lines pass untold up to the first fault of UTF-8, whose line is told.
  uint64_t SkimBefore() const { return !utf8.valid() && fault_line == 0 ? utf8.fault_at() : UINT64_MAX; }

  void Line(const LineInfo& line, uint64_t next_start) {
    if (!utf8.valid() && fault_line == 0 && utf8.fault_at() < next_start) {
      fault_line = line.number;
      fault_column = utf8.fault_at() >= line.offset ? utf8.fault_at() - line.offset + 1 : 1;
    }
    bool marker = IsMarkerHead(line.head);
    if (marker && line.head.substr(0, kUtf8Marker.size()) == kUtf8Marker && utf8_marker == 0) {
      utf8_marker = line.number;
    }
    if (line.number <= header) {
      if (marker) AddEvent({Event::kHeaderMarker, line.number, 1, 0});
      return;
    }
    if (marker) saw_marker = true;
    if (in_record) {
      if (marker) {
        after_record = line.number;
        in_record = false;
      } else {
        NoteEscapes(line);
      }
      return;
    }
    if (!marker && line.blank) {
      if (blanks == 0) blanks_from = line.number;
      ++blanks;
      return;
    }
    FlushBlanks();
    if (marker) {
      if (!events.empty() && events.back().kind == Event::kMarkers &&
          events.back().line + events.back().count == line.number) {
        ++events.back().count;
      } else {
        AddEvent({Event::kMarkers, line.number, 1, after_record});
      }
      after_record = line.number;
      return;
    }
    ++records;
    if (lines.size() <= kIndexedEntriesMax) {
      // Of the heading only what its menu text is made of, and its size.
      if (blocks.empty() || blocks.back().heads.count() == kHeadingsPerBlock) {
        blocks.emplace_back();
        blocks.back().first_row = lines.size();
      }
      HeadingBlock& block = blocks.back();
      block.heads.Add(line.head.substr(0, line.used != LineInfo::kNotFound ? line.used : HeadingBytesUsed(line.head)));
      if (block.heads.count() == kHeadingsPerBlock) makers.Make(&block, utf8.valid() && utf8.multibyte());
      lengths.push_back(static_cast<uint32_t>(std::min<uint64_t>(line.length, UINT32_MAX)));
      this->characters.push_back(line.used != LineInfo::kNotFound ? line.characters : HeadCharacters(line.head));
      offsets.push_back(static_cast<uint32_t>(line.offset));
      lines.push_back(static_cast<uint32_t>(line.number));
    }
    NoteEscapes(line);
    in_record = true;
  }

  // Each 0xFF of a line that a record shows, within the bytes the program
  // reads of it, read by the screen writer's rule.
  void NoteEscapes(const LineInfo& line) {
    const std::string_view shown = line.head.substr(0, std::min<uint64_t>(line.length, kLineMax));
    auto byte_at = [&](size_t i) { return i < shown.size() ? static_cast<uint8_t>(shown[i]) : kLineEnds; };
    for (size_t i = shown.find(static_cast<char>(kColourEscapeByte)); i < shown.size();) {
      AddEscape(line.number, i, kEscapeStart, static_cast<int16_t>(byte_at(i + 1)));
      if (byte_at(i + 1) == kColourEscapeByte) AddEscape(line.number, i + 1, kEscapeColour);
      if (byte_at(i + 2) == kColourEscapeByte) AddEscape(line.number, i + 2, kEscapeCharacter);
      i = shown.find(static_cast<char>(kColourEscapeByte), i + 3);
    }
  }

  void AddEscape(uint64_t line, size_t at, EscapePart part, int16_t next = kLineEnds) {
    if (escapes < kMessagesKept && lines.size() <= kIndexedEntriesMax) {
      events.push_back({Event::kEscape, line, at + 1, 0, part, next});
      ++escapes;
    } else {
      ++escapes_left_out;
    }
  }

  // Blank lines where a heading should be are errors only when a heading or
  // marker follows: blank lines may end the file.
  void FlushBlanks() {
    if (blanks == 0) return;
    AddEvent({Event::kBlanks, blanks_from, blanks, after_record});
    blanks = 0;
  }

  void AddEvent(const Event& event) {
    if (structural < kEventsKept) {
      events.push_back(event);
      ++structural;
    } else {
      left_out += event.count;
    }
  }

  const uint64_t header;
  LineSplitter splitter;
  Utf8Check utf8;
  uint64_t fed = 0;
  uint64_t fault_line = 0, fault_column = 0;
  uint64_t utf8_marker = 0;  // the first line with the marker in UTF-8
  bool saw_marker = false;   // after the header
  bool in_record = false;
  uint64_t after_record = header;
  uint64_t blanks = 0, blanks_from = 0;
  uint64_t records = 0;
  // The headings kept, kIndexedEntriesMax + 1 at most: the bytes of each that
  // make its menu text (HeadingBytesUsed), all its bytes, its characters in
  // UTF-8 (of those kept), its offset and its line.
  std::deque<HeadingBlock> blocks;
  MenuTextMakers makers;  // after the blocks, which its threads read
  std::vector<uint32_t> lengths;
  std::vector<uint16_t> characters;
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> lines;
  std::vector<Event> events;  // all but headings, in line order
  size_t structural = 0;
  uint64_t left_out = 0;
  size_t escapes = 0;  // 0xFF told line by line; later ones only counted
  uint64_t escapes_left_out = 0;
};

CatalogueScanner::CatalogueScanner(int header_lines) : state_(std::make_unique<State>(header_lines)) {}
CatalogueScanner::~CatalogueScanner() = default;

void CatalogueScanner::Feed(std::string_view bytes) {
  State& s = *state_;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t text = bytes.size();
  if (!s.splitter.ended_by_1a()) text = s.utf8.FeedText(data, bytes.size(), s.fed);
  s.splitter.Feed(data, bytes.size(), text, s);
  s.fed += bytes.size();
}

namespace {

// A file larger than one chunk is read by several threads at once, each a
// chunk at a time with pread, so that the kernel's copy out of the page cache
// runs on several cores and each chunk's bytes are checked and split on the
// core that read them, while they are in its cache. Each reader checks its
// chunk's UTF-8 from the first character that begins in it, and splits it
// into lines as if a line began at its start, telling only the lines that may
// matter whatever came before: the first and the one under way at its end
// (each joined to its neighbours), a line that may be an end marker, the
// lines after one up to a heading, a line with a 0xFF or with the chunk's
// first fault of UTF-8. This thread takes the chunks in file order (Join), so
// every message, line number and first fault is the one a reading from start
// to end gives. The first chunk, and any before the header's end, are read
// and split here as before.
constexpr uint64_t kChunkBytes = uint64_t{1} << 20;
// Beyond these a chunk is split again here, so that a file of nothing but
// markers or headings costs no more memory than a right one.
constexpr size_t kChunkLinesMax = 4096;
constexpr size_t kChunkHeadsMax = size_t{128} << 10;
// A chunk's reader reads it in pieces that stay in its core's cache while
// they are checked and split; smaller than the pieces read here, as there
// are several readers (no slower here).
constexpr size_t kChunkPiece = size_t{64} << 10;

// The first bytes of an end marker in code page 437 and in UTF-8.
constexpr char kMarkerLeadCp437 = '\xFB';  // √
constexpr char kMarkerLeadUtf8 = '\xE2';   // the first of √'s three bytes
bool MayBeginMarker(char c) { return c == kMarkerLeadCp437 || c == kMarkerLeadUtf8; }

// The splitter's sink in a chunk's reader.
struct ChunkSink {
  ChunkResult* out;
  uint64_t base;  // the chunk's offset: the check counts in the file
  bool awaiting = true;  // a heading may come: after a marker, and at first
  bool fault_told = false;

  Wanted Want(uint64_t) const {
    Wanted wanted;
    wanted.keep = kHeadingKept;
    wanted.tell_blank = true;
    wanted.skim = !awaiting;
    return wanted;
  }
  uint64_t SkimBefore() const {
    return !fault_told && !out->utf8.valid() ? out->utf8.fault_at() - base : UINT64_MAX;
  }

  void Line(const LineInfo& line, uint64_t next_start) {
    const bool fault = !fault_told && !out->utf8.valid() && out->utf8.fault_at() - base < next_start;
    fault_told = fault_told || fault;
    const bool first = line.number == 1;
    const bool marker = !first && IsMarkerHead(line.head);
    const bool heading = !first && awaiting && !marker && !line.blank;
    const size_t shown = static_cast<size_t>(std::min<uint64_t>(line.length, kLineMax));
    const bool told = first || awaiting || marker || fault || (!line.head.empty() && MayBeginMarker(line.head[0])) ||
                      std::memchr(line.head.data(), kColourEscapeByte, std::min(shown, line.head.size())) != nullptr;
    if (first || marker) {
      awaiting = true;
    } else if (heading) {
      awaiting = false;
    }
    if (!told) return;
    if (out->lines.size() >= kChunkLinesMax || out->heads.size() >= kChunkHeadsMax) {
      out->crowded = true;
      return;
    }
    // Of a marker only what tells it one.
    const std::string_view head = marker ? line.head.substr(0, kMarkerKept) : line.head;
    ChunkLine told_line{static_cast<uint32_t>(line.number), static_cast<uint32_t>(line.offset),
                        static_cast<uint32_t>(line.length), static_cast<uint32_t>(next_start),
                        static_cast<uint32_t>(out->heads.size()), static_cast<uint16_t>(head.size()),
                        ChunkLine::kUsedNotFound, 0, line.blank};
    if (heading) {
      told_line.used = static_cast<uint16_t>(HeadingBytesUsed(head));
      told_line.characters = HeadCharacters(head);
    }
    out->heads.append(head);
    out->lines.push_back(told_line);
  }
};

// Reads, checks and splits the chunk [offset, offset + length) into *out,
// with buffer (kChunkPiece bytes) for its pieces.
void ReadChunk(int fd, uint64_t offset, uint64_t length, char* buffer, ChunkResult* out) {
  std::string heads = std::move(out->heads);
  std::vector<ChunkLine> lines = std::move(out->lines);
  heads.clear();
  lines.clear();
  *out = ChunkResult();
  out->heads = std::move(heads);
  out->lines = std::move(lines);
  out->offset = offset;
  LineSplitter splitter{LineSplitter::WithinFile{}};
  ChunkSink sink{out, offset};
  bool ended = false;
  uint64_t done = 0;
  while (done < length && !out->crowded) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunkPiece, length - done));
    size_t size = 0;
    while (size < want) {
      const ssize_t n = pread(fd, buffer + size, want - size, static_cast<off_t>(offset + done + size));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        out->error = errno;
        return;
      }
      if (n == 0) break;
      size += static_cast<size_t>(n);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
    size_t from = 0;
    if (done == 0) {
      out->first_count = std::min<size_t>(size, 4);
      std::memcpy(out->first, bytes, out->first_count);
      while (from < std::min<size_t>(size, 3) && (bytes[from] & 0xC0) == 0x80) ++from;
      out->continuing = from;
    }
    size_t text = size;
    if (!ended) {
      text = from + out->utf8.FeedText(bytes + from, size - from, offset + done + from);
      ended = text < size;
      if (ended) out->text = done + text;
    }
    splitter.Feed(bytes, size, text, sink);
    done += size;
    if (size < want) {
      out->file_ends = true;
      break;
    }
  }
  out->size = done;
  if (!ended) out->text = done;
  out->ends = splitter.lines();
  const std::string_view head = splitter.head();
  out->tail = ChunkLine{0,
                        static_cast<uint32_t>(splitter.line_start()),
                        static_cast<uint32_t>(splitter.length()),
                        0,
                        static_cast<uint32_t>(out->heads.size()),
                        static_cast<uint16_t>(head.size()),
                        ChunkLine::kUsedNotFound,
                        0,
                        splitter.blank()};
  out->heads.append(head);
  out->pending_cr = splitter.pending_cr();
}

// The threads that read chunks 1 to count - 1 of a file, each into a slot
// of its own until this thread has taken it. No signal is delivered to them,
// so one still finds the thread it did before; they end with this.
class ChunkReaders {
 public:
  ChunkReaders(int fd, uint64_t start, uint64_t end, uint64_t chunk, size_t threads)
      : fd_(fd), start_(start), end_(end), chunk_(chunk), count_((end - start + chunk - 1) / chunk),
        slots_(2 * threads), ready_(slots_.size(), 0) {
    buffers_.resize(threads * kChunkPiece + kPageBytes);
    char* first = buffers_.data() +
                  (kPageBytes - reinterpret_cast<uintptr_t>(buffers_.data()) % kPageBytes) % kPageBytes;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    for (size_t t = 0; t < threads; ++t) {
      try {
        // On page boundaries: the kernel copies into such a buffer several
        // times faster.
        threads_.emplace_back(&ChunkReaders::Run, this, first + t * kChunkPiece);
      } catch (const std::system_error&) {
        break;  // fewer threads, or none: the chunks are read here
      }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~ChunkReaders() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    freed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  ChunkReaders(const ChunkReaders&) = delete;
  ChunkReaders& operator=(const ChunkReaders&) = delete;

  bool running() const { return !threads_.empty(); }
  uint64_t count() const { return count_; }
  uint64_t Start(uint64_t k) const { return start_ + k * chunk_; }
  uint64_t Length(uint64_t k) const { return std::min(chunk_, end_ - Start(k)); }

  // Chunk k, once read; a failure in its reader is thrown here.
  const ChunkResult& Take(uint64_t k) {
    std::unique_lock<std::mutex> lock(mutex_);
    read_.wait(lock, [&] { return ready_[k % slots_.size()] == k; });
    const ChunkResult& result = slots_[k % slots_.size()];
    if (result.failure) std::rethrow_exception(result.failure);
    return result;
  }
  // Chunk k is done with: its slot takes another.
  void Done(uint64_t k) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      taken_ = k + 1;
    }
    freed_.notify_all();
  }

 private:
  void Run(char* buffer) {
    for (;;) {
      uint64_t k;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (next_ >= count_) return;
        k = next_++;
        freed_.wait(lock, [&] { return stop_ || k < taken_ + slots_.size(); });
        if (stop_) return;
      }
      ChunkResult& slot = slots_[k % slots_.size()];
      try {
        ReadChunk(fd_, Start(k), Length(k), buffer, &slot);
      } catch (...) {
        slot.failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_[k % slots_.size()] = k;
      }
      read_.notify_one();
    }
  }

  const int fd_;
  const uint64_t start_, end_, chunk_, count_;
  std::vector<char> buffers_;
  std::vector<ChunkResult> slots_;
  std::vector<uint64_t> ready_;  // the chunk each slot holds, once read
  std::mutex mutex_;
  std::condition_variable read_, freed_;
  uint64_t next_ = 1;   // the next chunk to read
  uint64_t taken_ = 1;  // the chunks before it are done with
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Six readers were faster still on an idle machine, but a session's peak
// memory then passed 12 MB now and then.
size_t ChunkThreads() {
  constexpr unsigned kThreadsMax = 4;
  const unsigned cores = std::thread::hardware_concurrency();
  return std::min(kThreadsMax, cores > 1 ? cores - 1 : 0u);
}

}  // namespace

bool CatalogueScanner::FeedFile(int fd, std::string* problem, uint64_t chunk_bytes) {
  State& s = *state_;
  if (chunk_bytes == 0) chunk_bytes = kChunkBytes;
  const off_t at = lseek(fd, 0, SEEK_CUR);
  struct stat st;
  const uint64_t start = at > 0 ? static_cast<uint64_t>(at) : 0;
  const uint64_t end = fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > start
                           ? std::min<uint64_t>(static_cast<uint64_t>(st.st_size), kIndexFileMax)
                           : start;
  bool file_ends = false;
  int error = 0;  // errno of a failed read; -1 when the file grew past kIndexFileMax
  std::vector<char> storage;
  // [offset, offset + length) read here a piece at a time and fed; to the
  // file's end for length UINT64_MAX.
  auto feed_range = [&](uint64_t offset, uint64_t length) {
    if (storage.empty()) storage.resize(kReadChunk + kPageBytes);
    char* buffer =
        storage.data() + (kPageBytes - reinterpret_cast<uintptr_t>(storage.data()) % kPageBytes) % kPageBytes;
    for (uint64_t done = 0; done < length;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kReadChunk, length - done));
      ssize_t n;
      do {
        n = pread(fd, buffer, want, static_cast<off_t>(offset + done));
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        error = errno;
        return false;
      }
      if (n == 0) {
        file_ends = true;
        return true;
      }
      if (offset + done + static_cast<uint64_t>(n) > kIndexFileMax) {
        error = -1;
        return false;
      }
      Feed(std::string_view(buffer, static_cast<size_t>(n)));
      done += static_cast<uint64_t>(n);
    }
    return true;
  };
  // A chunk as its reader split it: the UTF-8 check goes on through the
  // bytes that end a character from before, then takes the chunk's own.
  auto join = [&](const ChunkResult& chunk) {
    Utf8Check& u = s.utf8;
    if (!s.splitter.ended_by_1a() && u.valid()) {
      u.FeedText(chunk.first, chunk.continuing, chunk.offset);
      if (u.valid() && u.under_way()) {
        if (chunk.continuing < chunk.text) {
          u.FeedText(chunk.first + chunk.continuing, 1, chunk.offset + chunk.continuing);
        } else if (chunk.text < chunk.size) {
          u.End();
        }
      }
      u.Continue(chunk.utf8);
    }
    s.splitter.Join(chunk, s);
    s.fed += chunk.size;
  };
  auto fail = [&] {
    *problem = error < 0 ? "grew" : std::string("cannot be read: ") + std::strerror(error);
    return false;
  };
  if (end - start <= chunk_bytes) return feed_range(start, UINT64_MAX) || fail();
  ChunkReaders readers(fd, start, end, chunk_bytes,
                       static_cast<size_t>(std::min<uint64_t>(ChunkThreads(), (end - start - 1) / chunk_bytes)));
  if (!feed_range(start, readers.Length(0))) return fail();
  for (uint64_t k = 1; k < readers.count() && !file_ends; ++k) {
    const ChunkResult* chunk = readers.running() ? &readers.Take(k) : nullptr;
    // Taken as its reader split it only where what came before cannot
    // change how: past the header and the byte order mark.
    if (chunk && !chunk->crowded && s.splitter.lines() >= s.header && s.splitter.settled()) {
      if (chunk->error != 0) {
        error = chunk->error;
        return fail();
      }
      join(*chunk);
      file_ends = chunk->file_ends;
    } else if (!feed_range(readers.Start(k), readers.Length(k))) {
      return fail();
    }
    if (chunk) readers.Done(k);
  }
  // What the file grew by while it was read.
  return file_ends || feed_range(end, UINT64_MAX) || fail();
}

IndexResult CatalogueScanner::Finish(std::string_view file_name) {
  State& s = *state_;
  s.utf8.End();
  s.splitter.Finish(s);
  s.makers.Finish();
  if (!s.utf8.valid() && s.fault_line == 0) {
    s.fault_line = s.splitter.lines();
    s.fault_column = 1;
  }
  IndexResult result;
  result.utf8 = s.utf8.valid() && s.utf8.multibyte();
  result.records = s.records;
  result.checked_records = s.records;
  Report report(result, file_name);
  const uint64_t count = s.splitter.lines();
  const uint64_t header = s.header;

  if (s.splitter.ended_by_1a() && s.splitter.after_end() > 0) {
    report.Warning(s.splitter.end_on_line() ? count : count + 1,
                   "a byte 0x1A ends the text here; the " +
                       std::to_string(s.splitter.after_end()) + " bytes after it are never read");
  }
  if (count <= header) {
    report.Error(0, "has " + std::to_string(count) + " lines, so no record follows the header of " +
                        std::to_string(header) + " lines");
    report.Finish();
    return result;
  }
  size_t e = 0;
  for (; e < s.events.size() && s.events[e].kind == Event::kHeaderMarker; ++e) {
    report.Error(s.events[e].line, "an end marker in the header, which is the first " +
                                       std::to_string(header) + " lines of the file");
  }
  // Where a file that is no UTF-8 stops being so.
  std::string not_utf8_at;
  if (!s.utf8.valid()) {
    not_utf8_at = "byte " + Hex(s.utf8.fault_byte()) + " at byte " + std::to_string(s.fault_column) +
                  " of line " + std::to_string(s.fault_line);
    if (s.utf8.fault_byte() == 0xFB && s.fault_column == 1) {
      not_utf8_at += ", an end marker in code page 437 (in UTF-8 it is \u221A\u207F),";
    }
    not_utf8_at += " is none of its characters";
  }
  if (!result.utf8 && s.utf8_marker > 0) {
    report.Error(s.utf8_marker, "an end marker written in UTF-8, but the file is not valid UTF-8: " + not_utf8_at +
                                    ", so the file is read as code page 437");
    report.Finish();
    return result;
  }
  if (!s.saw_marker) {
    report.Error(header + 1,
                 "the record that begins here has no end marker, and no line of the file "
                 "begins with the bytes 0xFB 0xFC that mark a record's end (\u221A\u207F, "
                 "in code page 437 or in UTF-8)");
    report.Finish();
    return result;
  }

  const bool utf8 = result.utf8;
  IndexRows& rows = result.rows;
  rows.start_lines = std::move(s.lines);
  for (uint32_t& line : rows.start_lines) ++line;
  rows.offsets = std::move(s.offsets);
  rows.widest = 0;
  // The structural messages of the lines before a heading's go first, so all
  // come in line order.
  auto tell_events_before = [&](uint64_t line) {
    for (; e < s.events.size() && s.events[e].line < line; ++e) {
      const Event& event = s.events[e];
      if (event.kind == Event::kHeaderMarker) continue;
      if (event.kind == Event::kEscape) {
        report.RowWarning(event.line, EscapeProblem(event));
        continue;
      }
      for (uint64_t k = 0; k < event.count; ++k) {
        if (report.Full()) {
          report.ErrorsLeftOut(event.count - k);
          break;
        }
        uint64_t at = event.line + k;
        uint64_t after = event.kind == Event::kBlanks || k == 0 ? event.after : at - 1;
        report.Error(at, std::string(event.kind == Event::kBlanks ? "a blank line" : "an end marker") +
                             " where a record's heading should be, " + Follows(after, header));
      }
    }
  };
  // Made again where the guess was wrong, and the last block, which was
  // never full: a single one in parts at once.
  std::vector<HeadingBlock*> again;
  for (HeadingBlock& block : s.blocks) {
    if (block.made_as != (utf8 ? 1 : 0)) again.push_back(&block);
  }
  for (HeadingBlock* block : again) s.makers.Make(block, utf8, again.size() == 1);
  s.makers.Finish();
  std::vector<HeadingTexts> parts;
  for (HeadingBlock& block : s.blocks) {
    for (HeadingTexts& part : block.parts) parts.push_back(std::move(part));
  }
  {
    // Moved from, so that their bytes go (a clear would keep them).
    std::deque<HeadingBlock> done = std::move(s.blocks);
  }
  size_t text_bytes = 0;
  for (const HeadingTexts& part : parts) text_bytes += part.texts.bytes();
  rows.texts.Reserve(static_cast<uint32_t>(rows.start_lines.size()), text_bytes);
  size_t h = 0;
  for (HeadingTexts& part : parts) {
    const RowNote* note = part.notes.data();
    const RowNote* const notes_end = note + part.notes.size();
    for (uint32_t k = 1; k <= part.texts.count(); ++k, ++h) {
      const uint64_t line = rows.start_lines[h] - 1u;
      tell_events_before(line);
      rows.texts.Add(part.texts[k]);
      const RowNote* row_note = note != notes_end && note->row == h ? note++ : nullptr;
      if (row_note && !row_note->problem.empty()) {
        std::string problem = row_note->problem;
        if (size_t at = problem.find(kNotUtf8Throughout); at != std::string::npos && !not_utf8_at.empty()) {
          problem.insert(at + kNotUtf8Throughout.size(), ": " + not_utf8_at);
        }
        report.RowError(line, problem);
      }
      // In UTF-8 the program counts the line's characters; a heading not
      // kept whole has more than it reads.
      const uint64_t bytes = s.lengths[h];
      const bool whole = bytes <= kHeadingKept;
      const uint64_t length = utf8 && whole ? s.characters[h] : bytes;
      if (length > kLineMax) {
        std::string size = utf8 ? (whole ? std::to_string(length) : "more than 255") + " characters"
                                : std::to_string(length) + " bytes";
        report.RowError(line, "the heading is " + size +
                                  " long, but the program reads only the first 255 bytes of a line");
      }
      if (row_note && !row_note->uncut.empty()) {
        const std::string& text = row_note->uncut;
        std::string room = utf8 ? std::to_string(Room(text, true)) + " columns wide and is cut to " +
                                      std::to_string(kIndexTextMax) + " columns"
                                : std::to_string(text.size()) + " bytes long and is cut to " +
                                      std::to_string(kIndexTextMax);
        report.RowWarning(line, "the menu text '" + text + "' is " + room);
      }
      if (row_note && !row_note->form.empty()) report.RowError(line, "the menu text " + row_note->form);
    }
    rows.widest = std::max(rows.widest, part.widest);
    HeadingTexts done = std::move(part);
  }
  tell_events_before(UINT64_MAX);
  if (s.left_out > 0) report.ErrorsLeftOut(s.left_out);
  if (s.escapes_left_out > 0) report.WarningsLeftOut(s.escapes_left_out);
  if (s.in_record) {
    std::string why = s.splitter.ended_by_1a()
                          ? " (a byte 0x1A ends the text after line " + std::to_string(count) + ")"
                          : "";
    std::string problem_at_end =
        "the record that begins here has no end marker before the end of the file" + why;
    if (s.records == rows.size()) {
      report.RowError(rows.start_lines.back() - 1u, problem_at_end);
    } else {
      report.Error(0, "the last record has no end marker before the end of the file" + why);
    }
  }

  if (s.records > result.rows.size()) {
    result.checked_records = result.rows.size();
    report.Note("only the first " + std::to_string(result.rows.size()) + " of its " + std::to_string(s.records) +
                " records were checked: the errors and warnings of the rest are not counted");
  }
  if (s.records > kIndexedEntriesMax) {
    report.Error(0, "holds " + std::to_string(s.records) +
                        " records, but the author menu takes at most " +
                        std::to_string(kIndexedEntriesMax) + "; the " +
                        Ordinal(kIndexedEntriesMax + 1) + " record begins at line " +
                        std::to_string(rows.start_lines[kIndexedEntriesMax] - 1u));
  } else if (s.records == 0 && result.errors == 0) {
    report.Error(0, "holds no record");
  }
  report.Finish();
  return result;
}

std::string CountingStopped(const IndexResult& result) {
  if (result.checked_records >= result.records) return "";
  return ", counting stopped after the " + Ordinal(result.checked_records) + " record";
}

std::vector<std::string_view> SplitCatalogueLines(std::string_view bytes) {
  struct Collect {
    Wanted Want(uint64_t) const { return {}; }
    uint64_t SkimBefore() const { return UINT64_MAX; }
    void Line(const LineInfo& line, uint64_t) {
      lines.push_back(bytes.substr(line.offset, line.length));
    }
    std::string_view bytes;
    std::vector<std::string_view> lines;
  } collect{bytes, {}};
  LineSplitter splitter;
  splitter.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), collect);
  splitter.Finish(collect);
  return collect.lines;
}

IndexResult IndexCatalogue(std::string_view bytes, std::string_view file_name, int header_lines) {
  CatalogueScanner scanner(header_lines);
  scanner.Feed(bytes);
  return scanner.Finish(file_name);
}

bool IndexCatalogueFile(const std::string& host_name, int header_lines, IndexResult* result,
                        std::string* problem) {
  // Not blocking: a FIFO would wait for a writer before fstat could refuse it.
  int fd = open(host_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *problem = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *problem = std::string("cannot be read: ") + std::strerror(errno);
    close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *problem = S_ISDIR(st.st_mode) ? "is a folder, not a catalogue file"
                                   : "is not a regular file (a FIFO, a device or a socket), "
                                     "so it cannot be a catalogue";
    close(fd);
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > kIndexFileMax) {
    *problem = "is " + std::to_string(st.st_size) + " bytes long, more than the " +
               std::to_string(kIndexFileMax) + " (1 GiB) that a catalogue may hold";
    close(fd);
    return false;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  CatalogueScanner scanner(header_lines);
  if (!scanner.FeedFile(fd, problem)) {
    if (*problem == "grew") *problem = "grew past 1 GiB while it was read";
    close(fd);
    return false;
  }
  close(fd);
  *result = scanner.Finish(host_name);
  return true;
}

std::string TableText(const IndexRows& rows) {
  std::string out;
  for (size_t r = 0; r < rows.size(); ++r) {
    out += rows.texts[static_cast<uint32_t>(r + 1)];
    out += '\t';
    out += std::to_string(rows.start_lines[r]);
    out += '\n';
  }
  return out;
}

}  // namespace tomeloom
