#include "app/extract.h"

// The record is copied line by line; only CurrentLine is held, so a record of
// any length costs one 255-byte buffer. HighlightTags edits that same buffer:
// each tag rule sees the line as the earlier rules left it, escapes included,
// so a tag pushed past byte 59 by earlier escapes stays plain.
//
// A catalogue that ends before the record's marker would give empty lines for
// ever; the copy stops at the end of the text and still closes the record with
// its "[End of record]" line, so the viewer shows where the record stopped.

#include <cassert>

#include "app/catalogue.h"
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
bool RecordEnded = false;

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
void InsertEscape(ShortString& line, size_t position, CellAttribute attribute) {
  const uint8_t escape[2] = {kColourEscape, attribute};
  size_t at = position - 1;
  if (at > line.length()) at = line.length();
  for (size_t i = 0; i < line.length() && i <= at;) {
    if (line[static_cast<int>(i)] != kColourEscape) {
      ++i;
      continue;
    }
    if (at <= i + 2) at = i + 3;
    i += 3;
  }
  if (at > line.length()) at = line.length();
  size_t last = line.max_length() - 1u;
  if (line.length() + 2u > line.max_length()) {
    uint8_t last_byte = last < at        ? line[static_cast<int>(last)]
                        : last == at     ? escape[0]
                        : last == at + 1 ? escape[1]
                                         : line[static_cast<int>(last - 2)];
    if (last_byte == kColourEscape) return;
  }
  line.Insert(at, escape, 2);
}

bool IsEndMarker(const ShortString& line) {
  return line.length() >= 2 && line[0] == kEndMarkerFirst && line[1] == kEndMarkerSecond;
}

// The text ended before this read: what it gave is no line of the file.
bool DataEnded(const ShortString& line) { return line.empty() && DataFile.text_ended; }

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
  while (!RecordEnded) {
    ReadLine(DataFile, CurrentLine);
    FatalIoCheck();
    if (IsEndMarker(CurrentLine) || DataEnded(CurrentLine)) {
      RecordEnded = true;
    } else {
      HighlightTags(CurrentLine);
      WriteLine(SelectionFile, CurrentLine);
      FatalIoCheck();
    }
  }
  WriteLine(SelectionFile, ShortString(kEndOfRecordLine));
  FatalIoCheck();
  CloseFile(SelectionFile);
  FatalIoCheck();
  SelectionStamp = SelectionFile.written;
}

bool IsSelectionFile(const std::string& host_name) { return SameFile(host_name, kSelectionFileName); }

void HighlightTags(ShortString& line) {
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

}  // namespace tomeloom
