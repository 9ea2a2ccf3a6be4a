/*
 * Splits a catalogue table and its data file into lines, runs a list of checks over them, and
 * turns the table's usable rows into C++ source. CheckCatalogueTable parses both texts into one
 * Context, which the checks only read; each check fills a findings list of its own, so none
 * depends on another having run. A field that could not be parsed is an empty optional, and the
 * visiting helpers skip it, so that a malformed row is reported for its form and not again for its
 * values. Rows and lines are views into the caller's texts, which must stay alive during the
 * check.
 */
#include "app/table_check.h"

// Each property is one function that lists its findings; the checks run in a
// fixed order and every finding becomes one message that names the row (its
// number from 1 and its text) or the data file's line, the problem, the
// property and the check. A check tells its first ten findings and counts the
// rest, so that a table broken throughout gives a message a check, not 260.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "app/catalogue.h"
#include "app/catalogue_index.h"
#include "platform/escaped_name.h"

namespace tomeloom {
namespace {

constexpr size_t kTextMin = 2;
// The limits with Sample in their names belong to the checks marked sample_only, whose findings
// are mere warnings for any other catalogue.
constexpr size_t kSampleTextMin = 9;
constexpr uint64_t kStartMin = 2;
constexpr uint64_t kStartMax = 65535;
constexpr uint64_t kSampleFirst = 4;
constexpr uint64_t kSampleLast = 14428;
constexpr uint64_t kSampleGapMin = 16;
constexpr uint64_t kSampleGapMax = 340;
constexpr size_t kLineMax = 255;
constexpr size_t kMessagesPerCheck = 10;
constexpr char kEndOfText = 0x1A;
// The cast matters where char is signed: the byte is then -1 as a char, and a search for the int
// 255 would need the same conversion to match it.
constexpr char kEscapeByte = static_cast<char>(0xFF);
constexpr int kPseudonymsInSample = 2;

// A row with a start also has a text, since both need exactly one TAB; a text without a start
// means that the number was malformed. A format_problem does not rule out either: a row that ends
// in CR is reported and still parsed.
struct Row {
  uint64_t number;                       // the table's line, from 1
  std::string_view raw;                  // the line without its LF
  std::optional<std::string_view> text;  // unless the row has other than one TAB
  std::optional<uint64_t> start;         // unless the start line is no number
  std::string format_problem;
};

// The data file as the program's reader splits it, line 1 first.
struct DataLines {
  std::string_view name;
  std::vector<std::string_view> lines;
  bool ended_by_eof_byte = false;  // a 0x1A ended the text
  std::vector<uint64_t> lone_lf;   // lines that hold an LF without a CR before it

  uint64_t size() const { return lines.size(); }
  // The number must be 1 to size(); nothing is tested here. Callers get theirs from EachHeading,
  // from a loop over size(), or through IsMarker.
  std::string_view line(uint64_t number) const { return lines[number - 1]; }
  bool IsMarker(uint64_t number) const {
    return number >= 1 && number <= size() && IsEndMarker(line(number));
  }
};

// The row pointer leads into Context::rows, so that vector must not change while findings are in
// use.
struct Finding {
  const Row* row;  // or null, when the place says where
  std::string problem;
  std::string place = "";  // "sf.txt line 12"; empty: the table
};

struct Context {
  std::string_view table_name;
  std::vector<Row> rows;
  DataLines data;
};

using Findings = std::vector<Finding>;

// Bytes as a message shows them: printable ASCII, the rest as \xNN.
std::string Shown(std::string_view raw) {
  std::string out;
  for (char c : raw) {
    // Without the unsigned cast a byte from 0x80 up could be negative and print as eight hex
    // digits, too long for the buffer. The two bytes C3 A9 come out as \xc3\xa9.
    auto b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b <= 0x7E) {
      out.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  return out;
}

std::string Hex(uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

std::string N(uint64_t n) { return std::to_string(n); }

std::vector<Row> ReadTable(std::string_view blob) {
  // One closing LF ends the last row and does not begin another: "a\n" is one row, "a\n\n" is two,
  // the second empty, and a lone "\n" is none.
  if (!blob.empty() && blob.back() == '\n') blob.remove_suffix(1);
  std::vector<Row> rows;
  if (blob.empty()) return rows;
  uint64_t number = 0;
  for (size_t from = 0;;) {
    size_t lf = blob.find('\n', from);
    std::string_view raw = blob.substr(from, lf == std::string_view::npos ? blob.npos : lf - from);
    Row row{++number, raw, std::nullopt, std::nullopt, ""};
    std::string_view body = raw;
    // The CR is taken off the parsed part only, so that the digits before it still make a number
    // and the later checks can use the row. raw keeps it.
    if (!body.empty() && body.back() == '\r') {
      row.format_problem = "the row ends in CR, but the table has LF line ends";
      body.remove_suffix(1);
    }
    auto tabs = static_cast<size_t>(std::count(body.begin(), body.end(), '\t'));
    // The first problem stays: a row that ends in CR and also lacks its TAB is reported for the CR
    // alone.
    auto problem = [&row](std::string text) {
      if (row.format_problem.empty()) row.format_problem = std::move(text);
    };
    if (tabs == 0) {
      problem("the row has no TAB between the menu text and the start line");
    } else if (tabs > 1) {
      problem("the row has " + N(tabs) + " TABs, but a row holds exactly one");
    } else {
      size_t tab = body.find('\t');
      row.text = body.substr(0, tab);
      std::string_view digits = body.substr(tab + 1);
      // Digits only: an empty field, a sign or a blank makes the start line no number, though the
      // row keeps its text.
      bool whole = !digits.empty() && digits.find_first_not_of("0123456789") == digits.npos;
      if (whole) {
        uint64_t value = 0;
        for (char d : digits) value = value > UINT64_MAX / 10 ? UINT64_MAX : value * 10 + (d - '0');
        row.start = value;
      } else {
        problem("start line '" + Shown(digits) + "' is not a whole number");
      }
    }
    rows.push_back(std::move(row));
    // The last row has no LF behind it, as the closing one was removed, so the loop ends here,
    // after the row is stored.
    if (lf == std::string_view::npos) break;
    from = lf + 1;
  }
  return rows;
}

// As ReadLine splits a file without any_line_end, lines kept whole.
DataLines ReadData(std::string_view name, std::string_view blob) {
  DataLines data;
  data.name = name;
  // The first 0x1A ends the text wherever it stands; records behind it do not exist for the
  // checks. HeadingExists uses the flag to explain why the file seems short.
  size_t end = blob.find(kEndOfText);
  if (end != blob.npos) {
    data.ended_by_eof_byte = true;
    blob = blob.substr(0, end);
  }
  // A CR ends a line and takes one LF after it along; any other LF stays inside its line.
  // "a\r\nb\nc\r\n" gives the two lines "a" and "b\nc", and lone_lf holds 2. A line end at the end
  // of the file begins no empty line.
  size_t pos = 0;
  while (pos < blob.size()) {
    size_t cr = blob.find('\r', pos);
    std::string_view line = blob.substr(pos, cr == blob.npos ? blob.npos : cr - pos);
    if (line.find('\n') != line.npos) data.lone_lf.push_back(data.lines.size() + 1);
    data.lines.push_back(line);
    if (cr == blob.npos) break;
    pos = cr + 1;
    if (pos < blob.size() && blob[pos] == '\n') ++pos;
  }
  return data;
}

// Rows that have a text, and those with a start line.
template <class Visit>
void EachText(const Context& c, Visit visit) {
  for (const Row& row : c.rows) {
    if (row.text) visit(row, *row.text);
  }
}
template <class Visit>
void EachStart(const Context& c, Visit visit) {
  for (const Row& row : c.rows) {
    if (row.start) visit(row, *row.start);
  }
}
// Neighbouring rows that both have start lines.
template <class Visit>
void EachPair(const Context& c, Visit visit) {
  // A row without a start line takes part in no pair, and its neighbours are not compared across
  // it: starts of 10, none and 5 give no pair at all.
  for (size_t i = 1; i < c.rows.size(); ++i) {
    if (c.rows[i - 1].start && c.rows[i].start) visit(c.rows[i - 1], c.rows[i]);
  }
}

// The table's form ----------------------------------------------------------

void RowCount(const Context& c, Findings& out) {
  // Malformed rows count too. The finding has neither row nor place, so the message names the
  // table itself.
  if (c.rows.size() != kCatalogueEntries) {
    out.push_back({nullptr, "has " + N(c.rows.size()) + " rows"});
  }
}

void RowFormat(const Context& c, Findings& out) {
  for (const Row& row : c.rows) {
    if (!row.format_problem.empty()) out.push_back({&row, row.format_problem});
  }
}

void TextLength(const Context& c, Findings& out) {
  EachText(c, [&](const Row& row, std::string_view text) {
    if (text.size() < kTextMin || text.size() > kIndexTextMax) {
      out.push_back({&row, "menu text is " + N(text.size()) + " bytes long"});
    }
  });
}

void SampleTextLength(const Context& c, Findings& out) {
  EachText(c, [&](const Row& row, std::string_view text) {
    // Texts below kTextMin are left to TextLength, so that a one-byte text is not reported twice
    // for its length.
    if (text.size() >= kTextMin && text.size() < kSampleTextMin) {
      out.push_back({&row, "menu text is " + N(text.size()) + " bytes long"});
    }
  });
}

void TextBytes(const Context& c, Findings& out) {
  EachText(c, [&](const Row& row, std::string_view text) {
    // Only the first bad byte of a text is told, counted from 1, so that a row gives one finding
    // however many it holds.
    for (size_t i = 0; i < text.size(); ++i) {
      auto b = static_cast<uint8_t>(text[i]);
      if (b < 0x20 || b > 0x7E) {
        out.push_back({&row, "menu text holds the byte " + Hex(b) + " at byte " + N(i + 1)});
        break;
      }
    }
  });
}

void LeadingBlank(const Context& c, Findings& out) {
  EachText(c, [&](const Row& row, std::string_view text) {
    // In a text of blanks alone the search gives npos, which the minimum turns into the text's
    // length: three blanks count as 3. An empty text counts as 0 and is told that it does not
    // begin with a blank.
    size_t blanks = std::min(text.find_first_not_of(' '), text.size());
    if (blanks == 0) {
      out.push_back({&row, "menu text does not begin with a blank"});
    } else if (blanks > 1) {
      out.push_back({&row, "menu text begins with " + N(blanks) + " blanks"});
    }
  });
}

void JointForm(const Context& c, Findings& out) {
  EachText(c, [&](const Row& row, std::string_view text) {
    if (!JointFormHolds(text)) {
      out.push_back({&row, "the '&' does not stand between two names"});
    }
  });
}

void PseudonymForm(const Context& c, Findings& out) {
  EachText(c, [&](const Row& row, std::string_view text) {
    if (!PseudonymFormHolds(text)) {
      out.push_back({&row, "the square brackets are not one ' [pseudonym]' after the name"});
    }
  });
}

void PseudonymCount(const Context& c, Findings& out) {
  // Too few or too many give a single finding on the whole table, which lists every row concerned,
  // since no one row is to blame. Any '[' counts here; whether the brackets are well formed is
  // PseudonymForm's matter.
  std::vector<const Row*> with;
  EachText(c, [&](const Row& row, std::string_view text) {
    if (text.find('[') != text.npos) with.push_back(&row);
  });
  if (with.size() == kPseudonymsInSample) return;
  std::string problem =
      "has " + N(with.size()) + (with.size() == 1 ? " row" : " rows") + " with a [pseudonym]";
  for (size_t i = 0; i < with.size(); ++i) {
    problem +=
        (i == 0 ? ": row " : ", row ") + N(with[i]->number) + " (" + Shown(*with[i]->text) + ")";
  }
  out.push_back({nullptr, problem});
}

void StartRange(const Context& c, Findings& out) {
  EachStart(c, [&](const Row& row, uint64_t start) {
    if (start < kStartMin) {
      out.push_back({&row, "start line " + N(start) + " is less than " + N(kStartMin)});
    } else if (start > kStartMax) {
      out.push_back({&row, "start line " + N(start) + " is more than " + N(kStartMax)});
    }
  });
}

void StartOrder(const Context& c, Findings& out) {
  EachPair(c, [&](const Row& before, const Row& row) {
    // Equal start lines fail as well. Each row is compared with its neighbour only, so 10, 50, 20,
    // 30 gives one finding, for the 20.
    if (*row.start <= *before.start) {
      out.push_back({&row, "start line " + N(*row.start) + " is not more than the previous row's " +
                               N(*before.start)});
    }
  });
}

void FirstStart(const Context& c, Findings& out) {
  // An empty table and a first row without a number are passed over; the row count and row format
  // checks report those.
  if (!c.rows.empty() && c.rows.front().start && *c.rows.front().start != kSampleFirst) {
    out.push_back(
        {&c.rows.front(), "start line " + N(*c.rows.front().start) + " is not " + N(kSampleFirst)});
  }
}

void LastStart(const Context& c, Findings& out) {
  if (!c.rows.empty() && c.rows.back().start && *c.rows.back().start != kSampleLast) {
    out.push_back(
        {&c.rows.back(), "start line " + N(*c.rows.back().start) + " is not " + N(kSampleLast)});
  }
}

void StartGap(const Context& c, Findings& out) {
  EachPair(c, [&](const Row& before, const Row& row) {
    // Leaving here also keeps the unsigned subtraction below from wrapping round to a huge gap.
    if (*row.start <= *before.start) return;  // the order check speaks for it
    uint64_t gap = *row.start - *before.start;
    // Both limits are allowed: after a start line of 4, 20 passes with a gap of 16, while 19 is
    // reported with 15.
    if (gap < kSampleGapMin || gap > kSampleGapMax) {
      out.push_back({&row, "start line " + N(*row.start) + " is " + N(gap) +
                               " after the previous row's " + N(*before.start)});
    }
  });
}

// Against the data file --------------------------------------------------------

std::string DataLine(const DataLines& data, uint64_t number) {
  return std::string(data.name) + " line " + N(number);
}

void DataLineEnds(const Context& c, Findings& out) {
  for (uint64_t number : c.data.lone_lf) {
    out.push_back({nullptr, "holds an LF without a CR before it", DataLine(c.data, number)});
  }
}

// (position in the table, row, heading line) of the rows whose heading exists.
template <class Visit>
void EachHeading(const Context& c, Visit visit) {
  for (size_t i = 0; i < c.rows.size(); ++i) {
    const Row& row = c.rows[i];
    if (row.start && *row.start >= kStartMin && *row.start <= c.data.size() + 1) {
      visit(i, row, *row.start - 1);
    }
  }
}

void HeadingExists(const Context& c, Findings& out) {
  const std::string name(c.data.name);
  const std::string why =
      c.data.ended_by_eof_byte ? " before the 0x1A byte that ends its text" : "";
  EachStart(c, [&](const Row& row, uint64_t start) {
    // This reports the upper range that EachHeading skips. The test against kStartMin comes first,
    // since start - 1 would wrap for 0; low starts are StartRange's.
    if (start >= kStartMin && start - 1 > c.data.size()) {
      out.push_back({&row, "start line " + N(start) + " points at line " + N(start - 1) + " of " +
                               name + ", which has " + N(c.data.size()) + " lines" + why});
    }
  });
}

void HeadingLine(const Context& c, Findings& out) {
  const std::string name(c.data.name);
  EachHeading(c, [&](size_t, const Row& row, uint64_t heading) {
    // A heading gets one finding at most: an end marker is reported as such before the line is
    // tested for being blank.
    if (c.data.IsMarker(heading)) {
      out.push_back({&row, "line " + N(heading) + " of " + name +
                               ", the record's heading, is an end marker"});
    } else if (c.data.line(heading).find_first_not_of(" \t") == std::string_view::npos) {
      out.push_back(
          {&row, "line " + N(heading) + " of " + name + ", the record's heading, is blank"});
    }
  });
}

void FollowsMarker(const Context& c, Findings& out) {
  const std::string name(c.data.name);
  // The first record follows the file's header, whatever that holds.
  EachHeading(c, [&](size_t position, const Row& row, uint64_t heading) {
    // The exception goes by the row's position in the table, not by its line, so the first row is
    // exempt even when its heading stands far down the file.
    if (position > 0 && !c.data.IsMarker(heading - 1)) {
      out.push_back({&row, "line " + N(heading - 1) + " of " + name +
                               ", just before the record's heading, is not an end marker"});
    }
  });
}

// Each record with its first end marker after the heading, looked for up to
// the next row's heading, or to the end of the file when there is none in it.
struct Span {
  const Row* row;
  uint64_t heading;
  // Empty when no end marker was found within the limit. RecordEnd reports just these spans, and
  // RecordsAdjacent passes over them.
  std::optional<uint64_t> marker;
  // Empty for the table's last row, and also when the next row's heading lies beyond the data
  // file.
  std::optional<uint64_t> next_heading;
};

std::vector<Span> RecordSpans(const Context& c) {
  std::vector<Span> spans;
  EachHeading(c, [&](size_t position, const Row& row, uint64_t heading) {
    const Row* following = position + 1 < c.rows.size() ? &c.rows[position + 1] : nullptr;
    // The order check speaks for a pair out of order.
    if (following && (!following->start || *following->start <= *row.start)) return;
    std::optional<uint64_t> next_heading;
    // A next heading beyond the file cannot bound the search, so the record is then searched to
    // the file's end; HeadingExists reports that next row.
    if (following && *following->start - 1 <= c.data.size()) next_heading = *following->start - 1;
    uint64_t limit = next_heading ? *next_heading : c.data.size() + 1;
    std::optional<uint64_t> marker;
    for (uint64_t n = heading + 1; n < limit && !marker; ++n) {
      if (c.data.IsMarker(n)) marker = n;
    }
    spans.push_back({&row, heading, marker, next_heading});
  });
  return spans;
}

void RecordEnd(const Context& c, Findings& out) {
  const std::string name(c.data.name);
  for (const Span& s : RecordSpans(c)) {
    if (s.marker) continue;
    std::string where = s.next_heading ? "the next row's heading at line " + N(*s.next_heading)
                                       : "the end of " + name;
    out.push_back({s.row, "the record from line " + N(s.heading) + " of " + name +
                              " has no end marker before " + where});
  }
}

void RecordsAdjacent(const Context& c, Findings& out) {
  const std::string name(c.data.name);
  for (const Span& s : RecordSpans(c)) {
    if (!s.marker || !s.next_heading || *s.marker >= *s.next_heading - 1) continue;
    out.push_back({s.row, "the record from line " + N(s.heading) + " of " + name +
                              " ends at its end marker on line " + N(*s.marker) + ", so lines " +
                              N(*s.marker + 1) + " to " + N(*s.next_heading - 1) +
                              " before the next row's heading belong to no entry"});
  }
}

void DataLineLength(const Context& c, Findings& out) {
  for (uint64_t n = 1; n <= c.data.size(); ++n) {
    // The length is without the line end but includes any lone LF kept inside the line. Exactly
    // 255 bytes pass.
    if (c.data.line(n).size() > kLineMax) {
      out.push_back(
          {nullptr, "is " + N(c.data.line(n).size()) + " bytes long", DataLine(c.data, n)});
    }
  }
}

void DataEscapeByte(const Context& c, Findings& out) {
  for (uint64_t n = 1; n <= c.data.size(); ++n) {
    // One finding for each line, at its first such byte.
    size_t at = c.data.line(n).find(kEscapeByte);
    if (at != std::string_view::npos) {
      out.push_back({nullptr, "holds the byte 0xFF at byte " + N(at + 1), DataLine(c.data, n)});
    }
  }
}

enum class Severity : uint8_t { kError, kWarning };

struct Check {
  const char* name;
  Severity severity;  // for the shipped sample
  std::string property;
  void (*run)(const Context&, Findings&);
  // This turns a kError into a warning when the catalogue is not the sample. The entries in
  // Checks() that leave it out get false and are judged alike for both.
  bool sample_only = false;  // a warning for any other catalogue
};

const std::vector<Check>& Checks() {
  using S = Severity;
  // Built once, at the first call, because the property texts are put together from the limits and
  // so cannot disagree with them. The order here is the order of the messages.
  static const std::vector<Check> checks = {
      {"row-count", S::kError, "the table has exactly " + N(kCatalogueEntries) + " rows", RowCount},
      {"row-format", S::kError, "each row is a menu text, a TAB and a start line", RowFormat},
      {"text-length", S::kError,
       "menu texts are " + N(kTextMin) + " to " + N(kIndexTextMax) + " bytes long", TextLength},
      {"sample-text-length", S::kError,
       "menu texts are at least " + N(kSampleTextMin) + " bytes long", SampleTextLength, true},
      {"text-bytes", S::kError, "menu texts are printable ASCII", TextBytes},
      {"text-leading-blank", S::kError, "a menu text begins with exactly one blank", LeadingBlank},
      {"joint-entry-form", S::kError, "a joint entry joins two names as 'name & name'", JointForm},
      {"pseudonym-form", S::kError, "a pseudonym stands in square brackets after the name",
       PseudonymForm},
      {"pseudonym-count", S::kError, "exactly two entries carry a [pseudonym]", PseudonymCount,
       true},
      {"start-line-range", S::kError, "start lines are " + N(kStartMin) + " to " + N(kStartMax),
       StartRange},
      {"start-line-order", S::kError, "start lines must strictly increase", StartOrder},
      {"first-start-line", S::kError, "the first row's start line is " + N(kSampleFirst),
       FirstStart, true},
      {"last-start-line", S::kError, "the last row's start line is " + N(kSampleLast), LastStart,
       true},
      {"start-line-gap", S::kError,
       "consecutive start lines are " + N(kSampleGapMin) + " to " + N(kSampleGapMax) + " apart",
       StartGap, true},
      {"data-line-ends", S::kError, "the data file's lines end in CR LF", DataLineEnds},
      {"heading-exists", S::kError, "a start line points just past its record's heading line",
       HeadingExists},
      {"heading-line", S::kError, "a record's heading is a line of text, not an end marker",
       HeadingLine},
      {"follows-marker", S::kError,
       "each record's heading follows the previous record's end marker", FollowsMarker},
      {"record-end", S::kError, "every record reaches an end marker before the next record",
       RecordEnd},
      {"records-adjacent", S::kError, "records follow one another with no lines between them",
       RecordsAdjacent},
      {"data-line-length", S::kWarning,
       "the program reads only the first " + N(kLineMax) + " bytes of a line", DataLineLength},
      {"data-escape-byte", S::kWarning, "the byte 0xFF is taken for a colour escape on the screen",
       DataEscapeByte},
  };
  return checks;
}

std::string Message(const Context& c, const Check& check, const char* severity, const Finding& f) {
  std::string where;
  if (f.row) {
    where = std::string(c.table_name) + " row " + N(f.row->number) + " (" +
            Shown(f.row->text ? *f.row->text : f.row->raw) + ")";
  } else {
    where = f.place.empty() ? std::string(c.table_name) : f.place;
  }
  return std::string(severity) + ": " + where + ": " + f.problem + " (" + check.property + ") [" +
         check.name + "]";
}

}  // namespace

TableCheckResult CheckCatalogueTable(std::string_view table, std::string_view table_name,
                                     std::string_view data, std::string_view data_name,
                                     bool sample) {
  // The names as messages print them; the context only borrows them.
  const std::string table_shown = EscapedName(table_name), data_shown = EscapedName(data_name);
  Context c{table_shown, ReadTable(table), ReadData(data_shown, data)};
  TableCheckResult result;
  for (const Check& check : Checks()) {
    // A catalogue of one's own whose last start line is 900 gets a last-start-line warning, and
    // its error count stays as it was; the same finding on the sample is an error.
    bool error = check.severity == Severity::kError && (sample || !check.sample_only);
    const char* severity = error ? "error" : "warning";
    Findings findings;
    check.run(c, findings);
    for (size_t i = 0; i < findings.size() && i < kMessagesPerCheck; ++i) {
      result.messages.push_back(Message(c, check, severity, findings[i]));
    }
    // Twelve findings give ten messages and then "2 more like this".
    if (findings.size() > kMessagesPerCheck) {
      result.messages.push_back(std::string(severity) + ": " +
                                N(findings.size() - kMessagesPerCheck) + " more like this [" +
                                check.name + "]");
    }
    // All findings count, also those that got no message, so errors can be greater than the number
    // of messages.
    if (error) result.errors += static_cast<int>(findings.size());
  }
  for (const Row& row : c.rows) {
    // Rows are gathered whether or not there were errors, so having rows does not mean that the
    // table passed. The texts are copied, so the result can outlive the table's text.
    if (row.text && row.start) result.rows.emplace_back(std::string(*row.text), *row.start);
  }
  return result;
}

// Use this on a table that passed its checks. The array is declared with kCatalogueEntries
// elements: more rows would not compile, and fewer would leave the last elements empty without a
// complaint.
std::string CatalogueTableSource(const TableCheckResult& checked, std::string_view table_name) {
  // Escaped, a name cannot end the comment with a line end of its own.
  std::string out = "// Made from " + EscapedName(table_name) +
                    " by tomeloom-index --check-table at build time; edit the table.\n"
                    "#include \"app/catalogue.h\"\n\nnamespace tomeloom {\n\n"
                    "const CatalogueRow CatalogueTable[kCatalogueEntries] = {\n";
  for (const auto& [text, start] : checked.rows) {
    out += "    {\"";
    for (char ch : text) {
      // Escaping the backslash and the quote is enough for printable ASCII, which the text-bytes
      // check asks for: A"B is written as A\"B. Other bytes go into the literal as they are.
      if (ch == '\\' || ch == '"') out.push_back('\\');
      out.push_back(ch);
    }
    out += "\", " + N(start) + "},\n";
  }
  out += "};\n\n}  // namespace tomeloom\n";
  return out;
}

}  // namespace tomeloom
