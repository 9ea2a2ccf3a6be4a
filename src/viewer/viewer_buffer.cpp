#include "viewer/viewer_buffer.h"

// The window holds ValidLength bytes of the file and slides by HalfLength when
// a step runs off either edge; every position held moves the other way, so it
// keeps naming the same file byte. A refill is one seek, one read of at most
// HalfLength bytes and one move inside Data, whatever the file's size.
//
// Both directions look for the same byte, LF, so that a step down and a step
// up always agree on where lines begin, whatever the bytes. Pieces of a long
// line are counted from the line's start in both directions; that start is
// looked for at most kLineStartSearch bytes back, so a step up costs the same
// in a file of one endless line as in any other. A file held whole has no
// pieces: its window never slides, so a line may fill all of it.
//
// In UTF-8 a piece is cut where the forward step's byte count says, moved
// back to the start of a character, cluster or escape that the count would
// cut. That depends on the bytes near the cut alone, so the step up finds the
// same pieces by cutting again from the line's start.
//
// The file is measured again whenever the window is read: a log that grows is
// followed to its new end, and a file cut short is never shown beyond its new
// end. A read that comes up short means the file shrank meanwhile; the window
// is then read again against the smaller size.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "platform/unicode.h"

namespace tomeloom {

ViewerBufferState ViewerBuffer;

namespace {

// This file in the fatal line: "Runtime error NNN at 0004:LLLL."
constexpr uint16_t SourceNumber(ThisSourceFile) { return 4; }

constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
// An offset past every file: LoadWindow makes it the file's last window.
constexpr int64_t kLastWindow = INT64_MAX;

ViewerBufferState& vb = ViewerBuffer;

[[maybe_unused]] bool InData(int p) { return p >= 0 && p <= vb.ValidLength + 2; }

void CheckPositions() {
  assert(InData(vb.ScanPos));
  assert(InData(vb.LineStart));
  assert(InData(vb.LineEnd));
  assert(InData(vb.PageTop));
  assert(vb.BufferOffset >= 0 && vb.BufferOffset + vb.ValidLength <= vb.FileSize);
}

void FollowOffset() {
  vb.StartInBuffer = vb.BufferOffset == 0;
  vb.EndInBuffer = vb.BufferOffset + vb.ValidLength == vb.FileSize;
}

void SetSize(int64_t size) {
  vb.FileSize = size;
  vb.ValidLength = static_cast<int32_t>(size < vb.Capacity ? size : vb.Capacity);
  vb.HalfLength = vb.ValidLength / 2;
}

void Measure() {
  int64_t size = FileSizeOf(vb.File);
  FatalIoCheck();
  SetSize(size);
}

// Whether the whole file is in the window for good, so that its lines need no
// pieces. The bound is the smallest window's, so that a larger screen does not
// change where lines are cut.
bool HeldWhole() { return vb.FileSize <= BufferCapacity; }

int PieceLength() { return HeldWhole() ? BufferCapacity : kLineBreakLength; }

// Whether pieces are cut between characters: only a file that has pieces.
bool CutsCharacters() { return vb.Encoding == TextEncoding::kUtf8 && !HeldWhole(); }

// The bytes after a piece's last byte that its cut looks at: a CR LF, or the
// rest of a character.
int PieceLookAhead() { return CutsCharacters() ? 4 : 2; }

// How far back a cut goes to keep a cluster whole: as far as one cell's bytes.
constexpr int kClusterReach = 64;

// Whether Data[p - 1] is the 0xFF that begins an escape: the last of an odd
// run of them.
bool EscapeLeadBefore(int p, int lowest) {
  int run = 0;
  while (p - 1 - run >= lowest && vb.Data[p - 1 - run] == kColourEscape) ++run;
  return run % 2 == 1;
}

// The well-formed character that holds Data[p - 1] and goes on at p, as its
// start, or p when no character is cut there. Nothing before lowest is read;
// an escape's attribute begins no character.
int CutCharacterStart(int p, int lowest) {
  for (int q = p - 1; q >= lowest && q >= p - 3; --q) {
    const uint8_t byte = vb.Data[q];
    if ((byte & 0xC0) == 0x80) continue;  // a continuation: the lead is further back
    Utf8Char c = DecodeUtf8(vb.Data + q, static_cast<size_t>(vb.ValidLength - q));
    return c.valid && q + c.length > p && !EscapeLeadBefore(q, lowest) ? q : p;
  }
  return p;
}

// The well-formed character that ends just before p, from lowest on, and
// its start; an invalid one when there is none.
Utf8Char CharacterBefore(int p, int lowest, int* start) {
  for (int length = 1; length <= 4 && p - length >= lowest; ++length) {
    const int q = p - length;
    if ((vb.Data[q] & 0xC0) == 0x80) continue;
    Utf8Char c = DecodeUtf8(vb.Data + q, static_cast<size_t>(length));
    *start = q;
    return c.valid && c.length == length && !EscapeLeadBefore(q, lowest) ? c : Utf8Char{0, 1, false};
  }
  return {0, 1, false};
}

bool pieces_keep_markup = false;

constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kBackspace = 0x08;
// The longest escape sequence a cut moves back for; a longer one (an OSC
// title) is cut where it falls, as before.
constexpr int kSequenceReach = 64;
constexpr int kOverstrikeReach = 16;

// Whether the ESC at e begins a sequence that is not complete before end:
// ESC, then for CSI ESC [ parameters and intermediates up to a final byte;
// any other ESC and the one byte after it.
bool SequenceOpenAt(int e, int end) {
  int p = e + 1;
  if (p >= end) return true;
  if (vb.Data[p] != '[') return p + 1 > end;
  for (++p; p < end; ++p) {
    const uint8_t byte = vb.Data[p];
    if (byte >= 0x40 && byte <= 0x7E) return false;  // the final byte
    if (byte < 0x20 || byte > 0x3F) return false;     // not CSI's: it ends here
  }
  return true;
}

// A cut that would leave an escape sequence open, or part an overstrike
// (the character, BS, and the one struck over it), moves back before them.
int KeepMarkupWhole(int from, int cut) {
  for (int e = cut - 1; e > from && e >= cut - kSequenceReach; --e) {
    if (vb.Data[e] != kEscape) continue;
    if (SequenceOpenAt(e, cut)) cut = e;
    break;
  }
  for (int steps = 0; steps < kOverstrikeReach && cut - 1 > from; ++steps) {
    const bool parts = vb.Data[cut - 1] == kBackspace || (cut < vb.ValidLength && vb.Data[cut] == kBackspace);
    if (!parts) break;
    --cut;
    while (cut - 1 > from && (vb.Data[cut] & 0xC0) == 0x80) --cut;  // to the character's first byte
  }
  return cut;
}

// Where a UTF-8 piece from `from` that could take its bytes up to limit
// ends: limit, or before what limit would cut.
int CutPiece(int from, int limit) {
  int cut = CutCharacterStart(limit, from);
  // Marks and joiners stay with the character they follow.
  for (const int lowest = std::max(from + 1, cut - kClusterReach); cut > lowest;) {
    if (cut >= vb.ValidLength || EscapeLeadBefore(cut, from)) break;
    Utf8Char next = DecodeUtf8(vb.Data + cut, static_cast<size_t>(vb.ValidLength - cut));
    int start = cut;
    Utf8Char before = CharacterBefore(cut, from, &start);
    if (!next.valid || !before.valid || start < lowest) break;
    // Most letters end their cluster before anything that does not join
    // them, as the row rule knows from their class; only the rest asks the
    // grapheme rules (a control after a CR may not be cut from it).
    if ((CharClass(before.code_point) & kCharEndsCluster) && !(CharClass(next.code_point) & kCharJoins) &&
        !IsControl(next.code_point)) {
      break;
    }
    int32_t state = 0;
    if (IsGraphemeBreak(before.code_point, next.code_point, &state)) break;
    cut = start;
  }
  if (EscapeLeadBefore(cut, from)) --cut;
  if (pieces_keep_markup) cut = KeepMarkupWhole(from, cut);
  return cut > from ? cut : limit;
}

int64_t ReadAt(int64_t offset, uint8_t* into, int count) {
  SeekTo(vb.File, offset);
  FatalIoCheck();
  int64_t got = ReadRaw(vb.File, into, count);
  FatalIoCheck();
  return got;
}

// The whole window from offset on, for the size last measured; the offset is
// kept inside the file. Each short read makes the size smaller, so the loop
// ends.
void LoadWindow(int64_t offset) {
  for (;;) {
    if (offset > vb.FileSize - vb.ValidLength) offset = vb.FileSize - vb.ValidLength;
    if (offset < 0) offset = 0;
    int64_t got = ReadAt(offset, vb.Data, vb.ValidLength);
    vb.BufferOffset = offset;
    if (got >= vb.ValidLength) break;
    SetSize(offset + got);
  }
  FollowOffset();
}

// A position that a refill pushes out of the window names no byte of it any
// more; it is kept at the edge so that it still indexes Data. Only steps over
// more lines than the viewer takes at once get there, and a file that shrank.
int32_t Held(int64_t p) {
  if (p < 0) return 0;
  if (p > vb.ValidLength) return vb.ValidLength;
  return static_cast<int32_t>(p);
}

// The window read afresh from offset on, after the file shrank under it; the
// held positions keep naming their file bytes where the file still has them.
void Reload(int64_t offset) {
  int64_t scan = vb.BufferOffset + vb.ScanPos;
  int64_t line = vb.BufferOffset + vb.LineStart;
  int64_t page = vb.BufferOffset + vb.PageTop;
  int64_t line_end = vb.BufferOffset + vb.LineEnd;
  LoadWindow(offset);
  vb.ScanPos = Held(scan - vb.BufferOffset);
  vb.LineStart = Held(line - vb.BufferOffset);
  vb.PageTop = Held(page - vb.BufferOffset);
  vb.LineEnd = Held(line_end - vb.BufferOffset);
}

// Measures the file before a slide; false when it has shrunk under the
// window, which is then loaded again at offset (or the file's new end).
bool WindowStillInFile(int64_t offset) {
  int valid = vb.ValidLength;
  Measure();
  if (vb.ValidLength == valid && vb.BufferOffset + valid <= vb.FileSize) return true;
  Reload(offset);
  return false;
}

bool AtFileEnd(int p) { return vb.EndInBuffer && p >= vb.ValidLength; }

// The end of the file as a position: past the two line-end bytes that a last
// line without them lacks, so that LineEnd - LineStart - 2 is still its text.
int32_t EndPosition() {
  int valid = vb.ValidLength;
  if (valid == 0 || vb.Data[valid - 1] != kLineFeed) return valid + 2;
  return valid;
}

// Index of the last LF in Data[from, to), or -1.
int LastLineFeed(int from, int to) {
  if (to <= from) return -1;
  const void* found = memrchr(vb.Data + from, kLineFeed, static_cast<size_t>(to - from));
  return found ? static_cast<int>(static_cast<const uint8_t*>(found) - vb.Data) : -1;
}

// How many bytes of Data[from, to) are text: a line end at to left out.
int TextLength(int from, int to) {
  int length = to - from;
  if (length > 0 && vb.Data[to - 1] == kLineFeed) {
    --length;
    if (length > 0 && vb.Data[to - 2] == kCarriageReturn) --length;
  }
  return length;
}

// From the line start ScanPos, not at the end of the file, to the start of the
// next line. A piece takes up to PieceLength text bytes and the line end right
// after them, so it never ends between a CR and its LF, and a line of exactly
// that length is one piece. The piece is searched whole inside the window, so
// a CR LF split by the window's edge is found once, after the slide.
void StepOverPiece() {
  const int piece = PieceLength();
  const bool cut_characters = CutsCharacters();
  for (;;) {
    int from = vb.ScanPos;
    int limit = from + piece;            // where a piece without its line end stops
    int look = limit + PieceLookAhead();  // past the line end that may follow it
    int line_end = limit + 2;
    int stop = line_end < vb.ValidLength ? line_end : vb.ValidLength;
    assert(from >= 0 && from <= stop);
    const void* found = std::memchr(vb.Data + from, kLineFeed, static_cast<size_t>(stop - from));
    bool over_long = look <= vb.ValidLength || (vb.EndInBuffer && limit < vb.ValidLength);
    if (found) {
      int k = static_cast<int>(static_cast<const uint8_t*>(found) - vb.Data);
      if (k <= limit || vb.Data[k - 1] == kCarriageReturn) {
        vb.ScanPos = k + 1;
        return;
      }
      over_long = true;  // an LF right after the piece, without the CR before it
    }
    if (over_long) {
      vb.ScanPos = cut_characters ? CutPiece(from, limit) : limit;  // an over-long line: its next piece
      return;
    }
    if (vb.EndInBuffer) {
      vb.ScanPos = vb.ValidLength;  // the last line has no line end
      return;
    }
    // The piece starts less than kLineBreakLength + 2 bytes before the
    // window's edge and the slide is at least that long, so one refill brings
    // all of it in (or the file's end, which ends the search).
    RefillForward();
  }
}

int32_t ClampedCapacity(int32_t capacity) {
  return capacity < BufferCapacity ? BufferCapacity : capacity > kMaxBufferCapacity ? kMaxBufferCapacity : capacity;
}

void OpenBoundFile(int32_t capacity) {
  vb.Capacity = ClampedCapacity(capacity);
  vb.Encoding = TextEncoding::kCp437;
  OpenBlockFile(vb.File);
  FatalIoCheck();
  JumpToStart();
}

}  // namespace

void OpenViewerBuffer(const ShortString& name, int32_t capacity) {
  BindFile(vb.File, name);
  OpenBoundFile(capacity);
}

void OpenViewerBuffer(std::string_view host_name, int32_t capacity) {
  BindHostName(vb.File, host_name);
  OpenBoundFile(capacity);
}

void ChangeBufferCapacity(int32_t capacity) {
  const int64_t top = vb.BufferOffset + vb.PageTop;
  vb.Capacity = ClampedCapacity(capacity);
  // The page's first line is a line or a piece start, so it stays one.
  JumpToLine(top, top);
}

void CloseViewerBuffer() {
  CloseFile(vb.File);
  FatalIoCheck();
}

bool ReopenViewerBuffer() {
  // The open never waits, should a FIFO have taken the name meanwhile.
  const int fd = open(vb.File.host_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  if (vb.File.fd >= 0) close(vb.File.fd);
  vb.File.fd = fd;
  JumpToStart();
  return true;
}

void JumpToStart() {
  Measure();
  LoadWindow(0);
  vb.PageTop = 0;
  vb.ScanPos = 0;
  // No line is stepped over yet; the old bounds may lie past a smaller window.
  vb.LineStart = 0;
  vb.LineEnd = 0;
  vb.AtTop = true;
  vb.AtBottom = false;
  CheckPositions();
}

void JumpToEnd() {
  int64_t offset = vb.BufferOffset;
  int valid = vb.ValidLength;
  Measure();
  if (offset != vb.FileSize - vb.ValidLength || valid != vb.ValidLength) {
    LoadWindow(vb.FileSize - vb.ValidLength);
  }
  vb.PageTop = vb.ValidLength;
  vb.ScanPos = vb.ValidLength;
  vb.LineStart = vb.ValidLength;
  vb.LineEnd = vb.ValidLength;
  vb.AtTop = false;
  vb.AtBottom = true;
  CheckPositions();
}

void JumpToLine(int64_t line_start, int64_t offset) {
  int64_t at = vb.BufferOffset;
  int valid = vb.ValidLength;
  Measure();
  // Pieces are counted from the line's start, as the forward step cuts them.
  // UTF-8 pieces are cut again from there, in the window, when the line's
  // start is as near as a step up looks for it; from further on, the count
  // is kept to a character's start.
  int64_t row = line_start;
  const bool cut_again = CutsCharacters() && offset - line_start <= kLineStartSearch;
  if (!HeldWhole() && offset > line_start && !cut_again) {
    row += (offset - line_start) / kLineBreakLength * kLineBreakLength;
  }
  if (row > vb.FileSize) row = vb.FileSize;  // cut short since
  if (row < 0) row = 0;
  // A piece brings the piece before it along: a search's match may begin there.
  int64_t from = row > line_start ? std::max(line_start, row - kLineBreakLength) : row;
  const int64_t need = cut_again && offset > line_start ? offset + kLineBreakLength + PieceLookAhead() : row;
  bool held = valid == vb.ValidLength && at + valid <= vb.FileSize && from >= at && need < at + valid;
  if (held) {
    FollowOffset();
  } else {
    LoadWindow(from);
  }
  if (CutsCharacters() && row > line_start) {
    int p = Held(row - vb.BufferOffset);
    int cut = CutCharacterStart(p, 0);
    row -= p - cut;
  }
  if (cut_again && offset > line_start) {
    const int target = static_cast<int>(std::min<int64_t>(offset - vb.BufferOffset, vb.ValidLength));
    int start = Held(line_start - vb.BufferOffset);
    for (;;) {
      vb.ScanPos = start;
      StepOverPiece();
      if (vb.ScanPos > target || vb.Data[vb.ScanPos - 1] == kLineFeed || vb.ScanPos >= vb.ValidLength) break;
      start = vb.ScanPos;
    }
    row = vb.BufferOffset + start;
  }
  vb.PageTop = Held(row - vb.BufferOffset);
  vb.ScanPos = vb.PageTop;
  vb.LineStart = vb.PageTop;
  vb.LineEnd = vb.PageTop;
  vb.AtTop = vb.StartInBuffer && vb.PageTop == 0;
  vb.AtBottom = false;
  CheckPositions();
}

void ForwardLines(int32_t n) {
  vb.AtTop = false;
  vb.AtBottom = false;
  while (n > 0) {
    if (AtFileEnd(vb.ScanPos)) {
      // Nothing left: the line stepped over is the empty one at the end.
      vb.ScanPos = EndPosition();
      vb.LineStart = vb.ScanPos;
      vb.AtBottom = true;
      break;
    }
    vb.LineStart = vb.ScanPos;
    StepOverPiece();
    --n;
    if (AtFileEnd(vb.ScanPos)) {
      vb.ScanPos = EndPosition();
      vb.AtBottom = true;
      if (n > 0) vb.LineStart = vb.ScanPos;
      break;
    }
  }
  vb.LineEnd = vb.ScanPos;
  CheckPositions();
}

void BackwardLines(int32_t n) {
  vb.AtBottom = false;
  vb.AtTop = false;
  // Every position past the data is the end of the file.
  if (vb.ScanPos > vb.ValidLength) vb.ScanPos = vb.ValidLength;
  vb.LineStart = vb.ScanPos;
  while (n > 0) {
    if (vb.ScanPos == 0 && vb.StartInBuffer) {
      vb.AtTop = true;
      break;
    }
    // Have the line's start search in the window before it begins; sliding
    // first also serves a page that begins at Data[0] of a later window.
    if (!vb.StartInBuffer && vb.ScanPos - 1 - kLineStartSearch < 0) {
      RefillBackward();
      if (vb.ScanPos == 0) {  // the file shrank to nothing before it
        vb.AtTop = vb.StartInBuffer;
        break;
      }
    }
    const int piece = PieceLength();
    int end = vb.ScanPos;  // the line above ends here; its last byte is Data[end - 1]
    int from = HeldWhole() ? 0 : end - 1 - kLineStartSearch;
    if (from < 0) from = 0;
    int line_feed = LastLineFeed(from, end - 1);
    int start;
    if (line_feed >= 0 || (from == 0 && vb.StartInBuffer)) {
      int line_start = line_feed + 1;
      int text = TextLength(line_start, end);
      if (CutsCharacters()) {
        // Cut again from the line's start, as the forward step cut it.
        start = line_start;
        while (line_start + text - start > piece) start = CutPiece(start, start + piece);
      } else {
        start = text > 0 ? line_start + (text - 1) / piece * piece : line_start;
      }
    } else {
      // A line longer than the search: count back from its end.
      start = end - piece - (end - from - TextLength(from, end));
      if (CutsCharacters()) {
        int cut = CutCharacterStart(start, from);
        if (cut < start) start += Utf8Length(vb.Data[cut]) - (start - cut);  // after the character
      }
    }
    assert(start >= 0 && start < end);
    vb.ScanPos = start;
    --n;
    if (vb.ScanPos == 0 && vb.StartInBuffer) {
      vb.AtTop = true;
      break;
    }
  }
  vb.LineEnd = vb.LineStart;
  vb.LineStart = vb.ScanPos;
  CheckPositions();
}

void RefillForward() {
  if (!WindowStillInFile(kLastWindow)) return;
  int64_t remaining = vb.FileSize - vb.BufferOffset - vb.ValidLength;
  int shift = remaining < vb.HalfLength ? static_cast<int>(remaining) : vb.HalfLength;
  if (shift > 0) {
    int valid = vb.ValidLength;
    int64_t next = vb.BufferOffset + valid;
    vb.ScanPos = Held(vb.ScanPos - shift);
    vb.LineStart = Held(vb.LineStart - shift);
    vb.PageTop = Held(vb.PageTop - shift);
    std::memmove(vb.Data, vb.Data + shift, static_cast<size_t>(valid - shift));
    vb.BufferOffset += shift;
    if (ReadAt(next, vb.Data + valid - shift, shift) < shift) {
      Measure();  // it shrank since it was measured
      Reload(kLastWindow);
      return;
    }
  }
  FollowOffset();
}

void RefillBackward() {
  int shift = vb.BufferOffset < vb.HalfLength ? static_cast<int>(vb.BufferOffset) : vb.HalfLength;
  if (!WindowStillInFile(vb.BufferOffset - shift)) return;
  if (shift > 0) {
    int valid = vb.ValidLength;
    vb.ScanPos = Held(vb.ScanPos + shift);
    vb.LineStart = Held(vb.LineStart + shift);
    vb.PageTop = Held(vb.PageTop + shift);
    std::memmove(vb.Data + shift, vb.Data, static_cast<size_t>(valid - shift));
    vb.BufferOffset -= shift;
    if (ReadAt(vb.BufferOffset, vb.Data, shift) < shift) {
      Measure();
      Reload(vb.BufferOffset);
      return;
    }
  }
  FollowOffset();
}

bool FileStartIsUtf8() {
  Utf8Sample sample;
  const int64_t end = std::min<int64_t>(vb.FileSize, static_cast<int64_t>(kEncodingSample));
  int64_t at = std::min<int64_t>(vb.ValidLength, end);
  if (!sample.Add(vb.Data, static_cast<size_t>(at))) return false;
  uint8_t block[8192];
  while (at < end) {
    const int count = static_cast<int>(std::min<int64_t>(sizeof block, end - at));
    const int64_t got = ReadAt(at, block, count);
    if (got <= 0 || !sample.Add(block, static_cast<size_t>(got))) break;
    at += got;
  }
  return sample.IsUtf8();
}

void SetBufferEncoding(TextEncoding encoding) { vb.Encoding = encoding; }

void SetPiecesKeepMarkup(bool keep) { pieces_keep_markup = keep; }

int32_t LineTextLength() {
  int end = vb.LineEnd < vb.ValidLength ? vb.LineEnd : vb.ValidLength;
  return end > vb.LineStart ? TextLength(vb.LineStart, end) : 0;
}

}  // namespace tomeloom
