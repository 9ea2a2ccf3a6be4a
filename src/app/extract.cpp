#include "app/extract.h"

// The record is copied line by line; only CurrentLine is held, so a record of
// any length costs one 255-byte buffer. HighlightTags edits that same buffer:
// each tag rule sees the line as the earlier rules left it, escapes included,
// so a tag pushed past byte 59 by earlier escapes stays plain.
//
// A catalogue that ends before the record's marker would give empty lines for
// ever; the copy stops at the end of the text and still closes the record with
// its "[End of record]" line, so the viewer shows where the record stopped.

#include <algorithm>
#include <cassert>
#include <string>
#include <string_view>

#include "app/catalogue.h"
#include "platform/unicode.h"
#include "screen/direct_write.h"

namespace tomeloom {

TextFile DataFile;
TextFile SelectionFile;
FileStamp SelectionStamp;

namespace {

// This file in the fatal line: "Runtime error NNN at 0002:LLLL."
constexpr uint16_t SourceNumber(ThisSourceFile) { return 2; }

constexpr uint8_t kEndMarkerFirst = 0xFB;   // √
constexpr uint8_t kEndMarkerSecond = 0xFC;  // ⁿ
constexpr CellAttribute kRecordAttribute = 0x1E;  // the viewer's own: yellow on blue
constexpr size_t kNoWindow = 255;
constexpr size_t kTagWindow = 59;  // a tag starting later stays plain

const char kEndOfRecordLine[] = "\xFF\x1C[End of record]";

struct TagRule {
  const char* searched;
  size_t window;  // the last position at which the tag is coloured
  CellAttribute attribute;
  size_t opening_offset;
  const char* closing;  // nullptr: the colour holds to the line's end
  size_t closing_offset;
};

const TagRule kTagRules[] = {
    {"Lists:", kNoWindow, 0x1F, 7, nullptr, 0},
    {"[C]", kTagWindow, 0x1D, 1, "C]", 1},
    {"[A]", kTagWindow, 0x1A, 1, "A]", 1},
    {"[O]", kTagWindow, 0x0E, 1, "O]", 1},
    {"[NF]", kTagWindow, 0x1F, 1, "NF]", 2},
    {"[NSF]", kTagWindow, 0x0F, 1, "NSF]", 3},
    {"[19", kTagWindow, 0x1B, 1, "19", 4},
    {"[CP]", kTagWindow, 0x0C, 1, "CP]", 2},
    {"[movie]", kTagWindow, 0x0B, 1, "movie]", 5},
    {"aka ", kTagWindow, 0x9F, 0, "aka ", 4},
};

ShortString CurrentLine;
std::string CurrentText;  // CurrentLine's place in a UTF-8 catalogue
bool RecordEnded = false;

const std::string_view kUtf8EndMarker = "\u221A\u207F";  // √ⁿ, the marker's two characters

// A UTF-8 line as the tag rules count it: a unit for each character, and one
// for each byte of a colour escape, so that an ASCII line counts as its bytes
// do and a tag in the first 59 characters of any line is coloured.
class UnitLine {
 public:
  // A byte that stands for itself: an escape's, or one that is not UTF-8.
  static constexpr char32_t kByte = 0x80000000;

  explicit UnitLine(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    for (size_t i = 0; i < utf8.size() && length_ < kLineCharactersMax;) {
      Utf8Char c = DecodeUtf8(bytes + i, utf8.size() - i);
      units_[length_++] = c.valid ? c.code_point : kByte | bytes[i];
      i += c.length;
    }
  }
  std::string Utf8() const {
    std::string out;
    for (size_t i = 0; i < length_; ++i) {
      if (units_[i] & kByte) {
        out.push_back(static_cast<char>(units_[i] & 0xFF));
      } else {
        AppendUtf8(out, units_[i]);
      }
    }
    return out;
  }

  size_t length() const { return length_; }
  size_t max_length() const { return kLineCharactersMax; }
  bool EscapeAt(size_t i) const { return units_[i] == (kByte | kColourEscape); }
  // 1-based position of the first occurrence of the ASCII needle, 0 when none.
  size_t Find(std::string_view needle) const {
    for (size_t i = 0; i + needle.size() <= length_; ++i) {
      size_t k = 0;
      while (k < needle.size() && units_[i + k] == static_cast<char32_t>(needle[k])) ++k;
      if (k == needle.size()) return i + 1;
    }
    return 0;
  }
  // Bytes as units in front of unit pos; what passes the maximum is dropped.
  void Insert(size_t pos, const uint8_t* bytes, size_t count) {
    if (pos > length_) pos = length_;
    size_t kept = std::min(length_ + count, kLineCharactersMax);
    for (size_t i = kept; i-- > pos + count;) units_[i] = units_[i - count];
    for (size_t k = 0; k < count && pos + k < kept; ++k) units_[pos + k] = kByte | bytes[k];
    length_ = kept;
  }

 private:
  char32_t units_[kLineCharactersMax];
  size_t length_ = 0;
};

bool EscapeAt(const ShortString& line, size_t i) { return line[static_cast<int>(i)] == kColourEscape; }
bool EscapeAt(const UnitLine& line, size_t i) { return line.EscapeAt(i); }

// Puts the escape in front of the byte at 1-based position, or appends it past
// the end; the line keeps its maximum by losing bytes from its end. When that
// cut would leave a 0xFF as the last byte with the attribute after it cut away
// (the new escape's own 0xFF, or one that the insertion pushes to the end), the
// insertion is dropped: the screen writer would take whatever follows for the
// attribute.
//
// An escape is never put inside another one, nor right in front of one: the
// screen writer takes the byte after an attribute as a character, so a split
// or abutting pair would show its bytes as stray characters. The insertion
// moves past that escape's character instead.
template <class Line>
void InsertEscape(Line& line, size_t position, CellAttribute attribute) {
  const uint8_t escape[2] = {kColourEscape, attribute};
  size_t at = position - 1;
  if (at > line.length()) at = line.length();
  for (size_t i = 0; i < line.length() && i <= at;) {
    if (!EscapeAt(line, i)) {
      ++i;
      continue;
    }
    if (at <= i + 2) at = i + 3;
    i += 3;
  }
  if (at > line.length()) at = line.length();
  size_t last = line.max_length() - 1u;
  if (line.length() + 2u > line.max_length()) {
    bool last_is_escape = last < at        ? EscapeAt(line, last)
                          : last == at     ? true
                          : last == at + 1 ? false
                                           : EscapeAt(line, last - 2);
    if (last_is_escape) return;
  }
  line.Insert(at, escape, 2);
}

template <class Line>
void ApplyTagRules(Line& line) {
  for (const TagRule& rule : kTagRules) {
    size_t p = line.Find(rule.searched);
    if (p == 0 || p > rule.window) continue;
    InsertEscape(line, p + rule.opening_offset, rule.attribute);
    if (rule.closing == nullptr) continue;
    // The closing text is searched afresh, so an earlier occurrence of it in
    // the line takes the closing escape instead of the tag's own.
    size_t q = line.Find(rule.closing);
    if (q != 0) InsertEscape(line, q + rule.closing_offset, kRecordAttribute);
  }
}

bool IsEndMarker(const ShortString& line) {
  return line.length() >= 2 && line[0] == kEndMarkerFirst && line[1] == kEndMarkerSecond;
}

bool IsEndMarker(std::string_view line) { return line.substr(0, kUtf8EndMarker.size()) == kUtf8EndMarker; }

// The text ended before this read: what it gave is no line of the file.
bool DataEnded(const ShortString& line) { return line.empty() && DataFile.text_ended; }
bool DataEnded(const std::string& line) { return line.empty() && DataFile.text_ended; }

// Reads the record's next line; false at its marker or the end of the text.
// A UTF-8 catalogue's line is copied as its own bytes.
bool CopyNextLine() {
  if (DataFile.utf8) {
    ReadLine(DataFile, CurrentText);
    FatalIoCheck();
    if (IsEndMarker(CurrentText) || DataEnded(CurrentText)) return false;
    HighlightTags(CurrentText);
    WriteLine(SelectionFile, CurrentText);
  } else {
    ReadLine(DataFile, CurrentLine);
    FatalIoCheck();
    if (IsEndMarker(CurrentLine) || DataEnded(CurrentLine)) return false;
    HighlightTags(CurrentLine);
    WriteLine(SelectionFile, CurrentLine);
  }
  FatalIoCheck();
  return true;
}

}  // namespace

void ExtractRecord(uint32_t entry) {
  assert(entry >= 1 && entry <= CatalogueEntries);
  // An indexed catalogue knows where each record begins, so a record deep in
  // a large file costs no more than the first.
  if (!RecordOffset.empty()) {
    SeekText(DataFile, RecordOffset[entry]);
    FatalIoCheck();
  } else {
    uint64_t skip = StartLine[entry] >= 2 ? StartLine[entry] - 2 : 0;
    for (uint64_t i = 0; i < skip; ++i) {
      ReadLine(DataFile, CurrentLine);
      FatalIoCheck();
      if (DataEnded(CurrentLine)) break;
    }
  }

  RecordEnded = false;
  // A failed check or a signal unwinds from anywhere below; the half-written
  // file must not outlive it.
  struct AbandonUnlessClosed {
    ~AbandonUnlessClosed() { AbandonFile(SelectionFile); }
  } abandon_unless_closed;
  BindFile(SelectionFile, ShortString(kSelectionFileName));
  CreateForWriting(SelectionFile);
  FatalIoCheck();
  while (!RecordEnded) RecordEnded = !CopyNextLine();
  WriteLine(SelectionFile, ShortString(kEndOfRecordLine));
  FatalIoCheck();
  CloseFile(SelectionFile);
  FatalIoCheck();
  SelectionStamp = SelectionFile.written;
}

bool IsSelectionFile(const std::string& host_name) { return SameFile(host_name, kSelectionFileName); }

void HighlightTags(ShortString& line) { ApplyTagRules(line); }

void HighlightTags(std::string& utf8_line) {
  UnitLine units(utf8_line);
  ApplyTagRules(units);
  utf8_line = units.Utf8();
}

}  // namespace tomeloom
