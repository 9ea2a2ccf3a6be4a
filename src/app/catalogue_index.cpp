#include "app/catalogue_index.h"

// One pass over the lines: after the header, a heading is expected; each
// heading makes a row and its record runs to the next end marker. Every
// heading makes exactly one row, even one with errors, so that the rows
// printed stay beside the lines the messages name. The checks are the ones
// the build makes of a table against its file, so that a table printed
// without errors is one the build accepts.

#include <algorithm>
#include <array>
#include <cstdio>

#include "app/catalogue.h"
#include "platform/cp437.h"

namespace tomeloom {
namespace {

constexpr char kEndOfText = 0x1A;
constexpr size_t kLineMax = 255;
constexpr uint32_t kStartLineMax = 65535;
constexpr size_t kMessagesKept = 100;
constexpr std::string_view kPseudonymOf = " (pseudonym of ";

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

bool IsMarker(std::string_view line) {
  return line.size() >= 2 && static_cast<uint8_t>(line[0]) == 0xFB &&
         static_cast<uint8_t>(line[1]) == 0xFC;
}

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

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
// end; origin[i] is the place in the heading (from 0) of byte i.
struct Tidied {
  std::string bytes;
  std::vector<size_t> origin;
};

Tidied Tidy(std::string_view heading) {
  Tidied t;
  for (size_t i = 0; i < heading.size(); ++i) {
    char c = heading[i] == '\t' ? ' ' : heading[i];
    if (c == ' ' && (t.bytes.empty() || t.bytes.back() == ' ')) continue;
    t.bytes.push_back(c);
    t.origin.push_back(i);
  }
  if (!t.bytes.empty() && t.bytes.back() == ' ') {
    t.bytes.pop_back();
    t.origin.pop_back();
  }
  return t;
}

// The ASCII form of bytes [from, to) of a tidied heading; the first byte that
// has none is named in *problem and shown as '?'.
std::string Plain(const Tidied& t, size_t from, size_t to, std::string_view heading,
                  std::string* problem) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    uint8_t b = static_cast<uint8_t>(t.bytes[i]);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    const char* plain = b >= 0x80 ? kPlainLetters[b - 0x80] : "";
    if (*plain) {
      out += plain;
      continue;
    }
    out.push_back('?');
    if (problem->empty()) {
      size_t place = t.origin[i];
      if (b < 0x80) {
        *problem = "control byte " + Hex(b) + " at byte " + std::to_string(place + 1) +
                   " of the heading, which names the entry";
      } else {
        std::string glyph;
        AppendUtf8(glyph, kCp437ToUnicode[b]);
        *problem = "byte " + Hex(b) + " (" + glyph + ") at byte " + std::to_string(place + 1) +
                   " of the heading is not a letter that the menu can show in ASCII";
        if (LooksLikeUtf8(heading, place)) {
          *problem += "; the file looks like UTF-8, but a catalogue is written in code page 437";
        }
      }
    }
  }
  return out;
}

bool IsSmallWord(const std::string& word) {
  static const char* const kSmall[] = {"a",  "an", "and", "at", "by",  "for", "from",
                                       "in", "of", "on",  "or", "the", "to",  "with"};
  std::string lower;
  for (char c : word) lower.push_back(ToLower(c));
  return std::find(std::begin(kSmall), std::end(kSmall), lower) != std::end(kSmall);
}

// A name in capitals ("FILMS AND SERIALS") as a menu shows it; any other name
// (initials such as "H. K." included) stays as written.
std::string Capitalised(const std::string& name) {
  bool has_small = std::any_of(name.begin(), name.end(), IsLower);
  bool has_word = false;
  for (size_t i = 0; i + 1 < name.size(); ++i) {
    if (IsUpper(name[i]) && IsUpper(name[i + 1])) has_word = true;
  }
  if (has_small || !has_word) return name;
  std::string out;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = std::min(name.find(' ', start), name.size());
    std::string word = name.substr(start, end - start);
    bool small = !out.empty() && IsSmallWord(word);
    for (size_t k = 0; k < word.size(); ++k) {
      word[k] = small || k > 0 ? ToLower(word[k]) : ToUpper(word[k]);
    }
    if (!out.empty()) out.push_back(' ');
    out += word;
    start = end + 1;
  }
  return out;
}

void Trim(std::string& s) {
  size_t end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
  size_t begin = s.find_first_not_of(' ');
  s.erase(0, begin == std::string::npos ? s.size() : begin);
}

// A text cut to kIndexTextMax bytes that keeps its form: a pseudonym keeps its
// closing bracket, and a cut never leaves a trailing blank or '&'.
std::string Cut(std::string text) {
  if (text.size() <= kIndexTextMax) return text;
  size_t open = text.rfind(" [");
  if (open != std::string::npos && text.back() == ']') {
    size_t room = open + 4 <= kIndexTextMax ? kIndexTextMax - open - 3 : 0;
    std::string pen = text.substr(open + 2, text.size() - open - 3).substr(0, room);
    Trim(pen);
    if (!pen.empty()) return text.substr(0, open) + " [" + pen + "]";
    text.erase(open);
  }
  text.erase(std::min(text.size(), kIndexTextMax));
  for (;;) {
    size_t size = text.size();
    while (text.size() > 1 && text.back() == ' ') text.pop_back();
    if (text.size() > 1 && text.back() == '&') text.pop_back();
    if (text.size() == size) return text;
  }
}

// What is wrong with the form of a menu text, or "" when nothing is.
std::string FormProblem(const std::string& text) {
  if (text.find('&') != std::string::npos) {
    size_t amp = text.find(" & ");
    bool two_names = std::count(text.begin(), text.end(), '&') == 1 && amp != std::string::npos &&
                     amp > 1 && amp + 3 < text.size();
    if (!two_names) return "has a '&' that does not stand between two names as 'name & name'";
  }
  if (text.find_first_of("[]") != std::string::npos) {
    size_t open = text.find('[');
    bool one_pseudonym = std::count(text.begin(), text.end(), '[') == 1 &&
                         std::count(text.begin(), text.end(), ']') == 1 && text.back() == ']' &&
                         open != std::string::npos && open >= 3 && text[open - 1] == ' ' &&
                         text[1] != ' ' && open + 2 < text.size() && text[open + 1] != ' ';
    if (!one_pseudonym) return "has square brackets that are not one ' [pseudonym]' after the name";
  }
  return "";
}

class Report {
 public:
  Report(IndexResult& result, std::string_view file_name)
      : result_(result), file_name_(file_name) {}

  void Error(uint32_t line, const std::string& problem) { Add("error", line, problem); }
  void Warning(uint32_t line, const std::string& problem) { Add("warning", line, problem); }

  void RowError(uint32_t line, const std::string& problem) {
    Add("error", line, problem, result_.rows.size());
  }
  void RowWarning(uint32_t line, const std::string& problem) {
    Add("warning", line, problem, result_.rows.size());
  }

  void Finish() {
    if (dropped_ > 0) {
      result_.messages.push_back("note: " + std::to_string(dropped_) +
                                 " more messages were left out");
    }
  }

 private:
  void Add(const char* severity, uint32_t line, const std::string& problem, size_t row = 0) {
    (severity[0] == 'e' ? result_.errors : result_.warnings) += 1;
    if (result_.messages.size() >= kMessagesKept) {
      ++dropped_;
      return;
    }
    std::string where = std::string(file_name_);
    if (line > 0) where += " line " + std::to_string(line);
    if (row > 0) where += ", row " + std::to_string(row) + " (" + result_.rows[row - 1].text + ")";
    result_.messages.push_back(std::string(severity) + ": " + where + ": " + problem);
  }

  IndexResult& result_;
  std::string_view file_name_;
  int dropped_ = 0;
};

std::string Ordinal(size_t n) {
  const char* suffix = n % 100 >= 11 && n % 100 <= 13 ? "th"
                       : n % 10 == 1                  ? "st"
                       : n % 10 == 2                  ? "nd"
                       : n % 10 == 3                  ? "rd"
                                                      : "th";
  return std::to_string(n) + suffix;
}

}  // namespace

std::vector<std::string_view> SplitCatalogueLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find(kEndOfText));
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t cr = bytes.find('\r', pos);
    if (cr == std::string_view::npos) {
      lines.push_back(bytes.substr(pos));
      break;
    }
    lines.push_back(bytes.substr(pos, cr - pos));
    pos = cr + 1;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return lines;
}

std::string MenuTextOfHeading(std::string_view heading, std::string* problem) {
  problem->clear();
  Tidied t = Tidy(heading);
  size_t end = t.bytes.size();
  for (std::string_view stop : {" (", " - ", ", "}) end = std::min(end, t.bytes.find(stop));
  std::string name = Plain(t, 0, end, heading, problem);
  Trim(name);  // "Name , ..." stops at the comma
  name = Capitalised(name);
  if (name.empty() && problem->empty()) {
    *problem = "the heading names nothing before its first ' (', ' - ' or ', '";
  }
  if (t.bytes.compare(end, kPseudonymOf.size(), kPseudonymOf) != 0) return " " + name;

  size_t real_from = end + kPseudonymOf.size();
  size_t real_to = t.bytes.find_first_of(",)", real_from);
  if (real_to == std::string::npos) {
    if (problem->empty())
      *problem = "the real name after '(pseudonym of' is not ended by ',' or ')'";
    real_to = t.bytes.size();
  }
  std::string real = Plain(t, real_from, real_to, heading, problem);
  Trim(real);
  real = Capitalised(real);
  if (real.empty() && problem->empty())
    *problem = "the heading has no real name after '(pseudonym of'";
  return " " + real + " [" + name + "]";
}

IndexResult IndexCatalogue(std::string_view bytes, std::string_view file_name, int header_lines) {
  IndexResult result;
  Report report(result, file_name);
  const auto lines = SplitCatalogueLines(bytes);
  const uint32_t count = static_cast<uint32_t>(lines.size());
  const uint32_t header = static_cast<uint32_t>(std::max(header_lines, 0));

  size_t end_of_text = bytes.find(kEndOfText);
  if (end_of_text != std::string_view::npos && end_of_text + 1 < bytes.size()) {
    // The 0x1A stands on the last line read, or on the next one when that ended.
    bool on_last_line =
        end_of_text > 0 && bytes[end_of_text - 1] != '\r' && bytes[end_of_text - 1] != '\n';
    report.Warning(on_last_line ? count : count + 1,
                   "a byte 0x1A ends the text here; the " +
                       std::to_string(bytes.size() - end_of_text - 1) +
                       " bytes after it are never read");
  }
  if (bytes.find('\n') != std::string_view::npos && bytes.find('\r') == std::string_view::npos) {
    report.Error(0, "its lines end in LF alone, but a catalogue's lines end in CR LF");
    report.Finish();
    return result;
  }
  for (uint32_t n = 1; n <= count; ++n) {
    if (lines[n - 1].find('\n') != std::string_view::npos) {
      report.Error(n, "holds an LF without a CR before it (lines end in CR LF)");
    }
  }
  if (count <= header) {
    report.Error(0, "has " + std::to_string(count) + " lines, so no record follows the header of " +
                        std::to_string(header) + " lines");
    report.Finish();
    return result;
  }
  for (uint32_t n = 1; n <= header; ++n) {
    if (IsMarker(lines[n - 1])) {
      report.Error(n, "an end marker in the header, which is the first " + std::to_string(header) +
                          " lines of the file");
    }
  }
  if (std::none_of(lines.begin() + header, lines.end(), IsMarker)) {
    report.Error(header + 1,
                 "the record that begins here has no end marker, and no line of the file "
                 "begins with the bytes 0xFB 0xFC that mark a record's end");
    report.Finish();
    return result;
  }

  uint32_t last_text = count;  // blank lines after it end the file
  while (last_text > header && IsBlank(lines[last_text - 1])) --last_text;
  uint32_t n = header + 1;
  uint32_t after_record = header;  // the line before the heading now looked for
  while (n <= last_text) {
    std::string_view line = lines[n - 1];
    std::string follows = after_record == header ? "right after the header"
                                                 : "right after the end marker on line " +
                                                       std::to_string(after_record);
    if (IsMarker(line)) {
      report.Error(n, "an end marker where a record's heading should be, " + follows);
      after_record = n++;
      continue;
    }
    if (IsBlank(line)) {
      report.Error(n, "a blank line where a record's heading should be, " + follows);
      ++n;
      continue;
    }
    std::string problem;
    std::string text = MenuTextOfHeading(line, &problem);
    std::string cut = Cut(text);
    result.rows.push_back({cut, n + 1});
    if (!problem.empty()) report.RowError(n, problem);
    if (line.size() > kLineMax) {
      report.RowError(n,
                      "the heading is " + std::to_string(line.size()) +
                          " bytes long, but the program reads only the first 255 bytes of a line");
    }
    if (cut != text) {
      report.RowWarning(n, "the menu text '" + text + "' is " + std::to_string(text.size()) +
                               " bytes long and is cut to " + std::to_string(kIndexTextMax));
    }
    if (problem.empty()) {
      std::string form = FormProblem(cut);
      if (!form.empty()) report.RowError(n, "the menu text " + form);
    }
    if (n + 1 > kStartLineMax) {
      report.RowError(n, "start line " + std::to_string(n + 1) + " is more than " +
                             std::to_string(kStartLineMax) + ", the largest the program keeps");
    }
    uint32_t marker = n + 1;
    while (marker <= count && !IsMarker(lines[marker - 1])) ++marker;
    if (marker > count) {
      std::string why =
          end_of_text != std::string_view::npos
              ? " (a byte 0x1A ends the text after line " + std::to_string(count) + ")"
              : "";
      report.RowError(
          n, "the record that begins here has no end marker before the end of the file" + why);
      break;
    }
    after_record = marker;
    n = marker + 1;
  }

  if (result.rows.size() != static_cast<size_t>(kCatalogueEntries)) {
    std::string problem = "holds " + std::to_string(result.rows.size()) +
                          " records, but the author menu has exactly " +
                          std::to_string(kCatalogueEntries) + " entries";
    if (result.rows.size() > static_cast<size_t>(kCatalogueEntries)) {
      problem += "; the " + Ordinal(kCatalogueEntries + 1) + " record begins at line " +
                 std::to_string(result.rows[kCatalogueEntries].start_line - 1);
    }
    report.Error(0, problem);
  }
  report.Finish();
  return result;
}

std::string TableText(const std::vector<IndexRow>& rows) {
  std::string out;
  for (const IndexRow& row : rows) {
    out += row.text;
    out += '\t';
    out += std::to_string(row.start_line);
    out += '\n';
  }
  return out;
}

}  // namespace tomeloom
