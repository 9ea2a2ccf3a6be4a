#include "viewer/pager.h"

// The search reads the file itself, by offset, not through the viewer's
// window; only a match that is found moves the window, to the match's line.
// Lines are the viewer's: a search starts after the page's top row (forward)
// or before it (backward), and a match in a long line of a large file puts the
// piece that holds it on top.
//
// Matches are marked after each row is written, by recolouring its cells: the
// row's text must keep its bytes, since WriteAt cuts it by bytes. A row that
// is a piece of a longer line is searched with a little of its neighbours, so
// that a match running over a piece's edge is marked on both rows.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "input/key_reader.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/input_spool.h"
#include "platform/keys.h"
#include "screen/direct_write.h"
#include "screen/strings.h"
#include "viewer/text_search.h"
#include "viewer/viewer_buffer.h"

namespace tomeloom {

namespace {

// This file in the fatal line: "Runtime error NNN at 0009:LLLL."
constexpr uint16_t SourceNumber(ThisSourceFile) { return 9; }

constexpr CellAttribute kBottomRowAttribute = 0x70;
constexpr int kTextColumn = 2;  // after the prompt's / or ?
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint16_t kMaxOffset = 0xFFFF;
constexpr int kWheelLines = 3;  // a notch, as other pagers and terminals take it
constexpr int64_t kReadStep = int64_t{64} << 20;  // a search or +N reads a pipe on by this much at a time
constexpr int64_t kReadAll = INT64_MAX;
constexpr uint64_t kProgressMs = 100;

// The help line's row, the screen's last, and the prompt's room on it.
int BottomRow() { return ScreenRows(); }
int TextCells() { return ScreenColumns() - kTextColumn + 1; }

ViewerWindowState& vw = ViewerWindow;
ViewerBufferState& vb = ViewerBuffer;

struct PagerState {
  bool searched = false;  // a text has been entered: n and N repeat it, rows are marked
  bool forward = true;    // the way of the last / or ?
  ShortString text;
  SearchPattern pattern;
  bool row_taken = false;  // bottom_row holds the cells to put back
  Cell bottom_row[kMaxScreenColumns];
  std::vector<MatchSpan> spans;
  bool progress_shown = false;  // the search running now has reported how far it came
  void (*lay_out)() = nullptr;
  PagerStart start;
};

PagerState pager;

// The bottom row's own cells are kept while the pager writes there.
// The bottom row's own cells are kept while the pager writes there; a new
// size of the screen draws the row anew, and what was kept is dropped.
size_t BottomRowBytes() { return static_cast<size_t>(ScreenColumns()) * sizeof pager.bottom_row[0]; }

void TakeBottomRow() {
  if (pager.row_taken) return;
  std::memcpy(pager.bottom_row, &VideoCells[ScreenCellIndex(1, BottomRow())], BottomRowBytes());
  pager.row_taken = true;
}

void GiveBackBottomRow() {
  if (!pager.row_taken) return;
  std::memcpy(&VideoCells[ScreenCellIndex(1, BottomRow())], pager.bottom_row, BottomRowBytes());
  pager.row_taken = false;
}

void WriteBottomRow(std::string_view text) {
  TakeBottomRow();
  const size_t columns = static_cast<size_t>(ScreenColumns());
  FillAt(1, static_cast<uint16_t>(BottomRow()), ' ', ScreenColumns(), kBottomRowAttribute);
  WriteAt(1, static_cast<uint16_t>(BottomRow()), text.substr(0, columns), kBottomRowAttribute);
}

void CursorToBar() { MoveCursor(vw.Left, vw.TopRow + vw.Height); }

// The screen has its new size: everything is drawn again for it.
void LayOutAgain() {
  pager.row_taken = false;
  if (pager.lay_out != nullptr) {
    pager.lay_out();
  } else {
    MoveViewerWindow(vw.Left, vw.Left + vw.Width - 1, vw.TopRow, vw.TopRow + vw.Height - 1);
  }
}

// What the terminal gives beside keys, wherever the pager reads them; false
// for a key.
bool TookScreenEvent(KeyCode key) {
  switch (key) {
    case kKeyResize:
      LayOutAgain();
      return true;
    case kKeyInputGrew:
      FollowFileGrowth();
      return true;
    default:
      return false;
  }
}

// The text with the lead character before it, scrolled so that the cursor
// stays on the row; first is the index of the first byte shown.
void DrawPrompt(uint8_t lead, const ShortString& text, int cursor, int& first) {
  const int last_cell = TextCells() - 1;  // the cursor may stand after the last byte
  first = std::clamp(first, cursor - last_cell, cursor);
  first = std::min(first, std::max(0, text.length() - last_cell));  // no room left unused
  ShortString row;
  row.Append(lead);
  for (int i = first; i < text.length() && row.length() < ScreenColumns(); ++i) row.Append(text[i]);
  WriteBottomRow(row.view());
  MoveCursor(kTextColumn + cursor - first, BottomRow());
}

// Reads a search text on the bottom row; false for Esc or Ctrl+C. A 0xFF
// would start an escape on the row, and no line's text holds one.
bool AskText(uint8_t lead, ShortString& text) {
  text = ShortString();
  int cursor = 0;
  int first = 0;
  for (;;) {
    DrawPrompt(lead, text, cursor, first);
    KeyCode key = ReadKeyCode();
    if (TookScreenEvent(key)) continue;
    switch (key) {
      case kKeyEnter:
        CursorToBar();
        return true;
      case 0:  // Ctrl+C: it cancels the search, not the program
        ClearBreak();
        [[fallthrough]];
      case kKeyEsc:
        CursorToBar();
        return false;
      case kKeyBackspace:
        if (cursor > 0) text.Erase(static_cast<size_t>(--cursor));
        break;
      case kKeyDel:
        text.Erase(static_cast<size_t>(cursor));
        break;
      case kKeyLeft:
        if (cursor > 0) --cursor;
        break;
      case kKeyRight:
        if (cursor < text.length()) ++cursor;
        break;
      case kKeyHome:
        cursor = 0;
        break;
      case kKeyEnd:
        cursor = text.length();
        break;
      default: {
        uint8_t character = key & 0xFF;
        if (character >= 0x20 && character != kColourEscape && text.length() < kMaxSearchLength) {
          text.Insert(static_cast<size_t>(cursor++), &character, 1);
        }
        break;
      }
    }
  }
}

// While a long search runs, a key only stops it: Esc or Ctrl+C among the
// keys waiting stops it, and every key typed meanwhile is dropped, so that
// none acts on the page the search leaves. A new size is laid out at once.
bool StopKeyTyped() {
  const bool stop = DropWaitingKeys();
  KeyCode key;
  while (BiosPeekKey(&key) && (key == kKeyResize || key == kKeyInputGrew)) {
    BiosReadKey();
    TookScreenEvent(key);
  }
  return stop;
}

// Shows how far a long search has come; false when it is to stop.
bool GoOnSearching(double done) {
  pager.progress_shown = true;
  const bool stop = StopKeyTyped();
  char text[64];
  std::snprintf(text, sizeof text, " Searching... %d%%    Esc stops", static_cast<int>(done * 100));
  WriteBottomRow(text);
  PresentConsole();
  return !stop;
}

// A pipe is read only so far ahead of the page, whichever is larger: 16 MiB
// or several windows. Raised, never lowered, at each key.
int64_t SpoolAhead() { return std::max<int64_t>(kSpoolFirstReach, 8 * int64_t{vb.Capacity}); }

void KeepSpoolAhead() {
  const int64_t want = vb.BufferOffset + vb.PageTop + SpoolAhead();
  if (want > SpoolReach()) SetSpoolReach(want);
}

// Reads a pipe on until the file holds until bytes or the input ends, saying
// how far it has come (label: "Reading", "Searching"); false when Esc or
// Ctrl+C stopped it. Other keys typed meanwhile are dropped, as during a
// search. The reach is then as far ahead of the end of what came as of a
// page, since the page goes there.
bool ReadOn(int64_t until, const char* label) {
  bool stopped = false;
  if (until > SpoolReach()) SetSpoolReach(until);
  uint64_t shown_at = 0;
  while (SpoolReading() && SpoolSize() < until) {
    char text[96];
    std::snprintf(text, sizeof text, " %s... %lld MB read    Esc stops", label,
                  static_cast<long long>(SpoolSize() >> 20));
    WriteBottomRow(text);
    // A busy pipe leaves the key wait no time to present.
    if (ConsoleClock() - shown_at >= kProgressMs) {
      PresentConsole();
      shown_at = ConsoleClock();
    }
    const KeyCode key = ReadKeyCode();
    if (key == kKeyResize) {
      LayOutAgain();
    } else if (key == kKeyEsc || (key == 0 && BreakPending())) {
      ClearBreak();
      stopped = true;
      break;
    }
  }
  SetSpoolReach(SpoolSize() + SpoolAhead());
  GiveBackBottomRow();
  return !stopped;
}

// The first match's begin..end in a row's bytes, the offset at which the row
// shows it: the one in use if it does, else 0 if that does, else one in steps
// of half the window, or the match's start when that still cuts it.
uint16_t OffsetShowing(int64_t begin, int64_t end) {
  const int64_t width = vw.Width;
  const int64_t current = vw.HorizontalOffset;
  if (begin >= current && end <= current + width) return vw.HorizontalOffset;
  if (end <= width) return 0;
  const int64_t step = vw.HalfWidth > 0 ? vw.HalfWidth : 1;
  int64_t offset = begin - begin % step;
  if (end > offset + width) offset = begin;
  return static_cast<uint16_t>(std::min<int64_t>(offset, kMaxOffset));
}

// The match's line at the page's top, as a jump redraws the page.
void ShowMatch(const SearchResult& found) {
  JumpToLine(found.line_start, found.match_start);
  bool at_top = vb.AtTop;
  int64_t top = vb.BufferOffset + vb.PageTop;
  vb.ScanPos = vb.PageTop;
  ForwardLines(1);
  int64_t length = LineTextLength();
  int64_t begin = std::clamp<int64_t>(found.match_start - top, 0, length);
  int64_t end = std::clamp<int64_t>(found.match_end - top, begin, length);  // it may go on in the next piece
  vw.HorizontalOffset = OffsetShowing(begin, end);
  vb.ScanPos = vb.PageTop;
  RedrawPage();
  // Whether the page reaches the end of the file.
  vb.ScanPos = vb.PageTop;
  ForwardLines(vw.Height);
  vb.ScanPos = vb.PageTop;
  vb.AtTop = at_top;
}

// The file offset just after the page's top row.
int64_t AfterTopRow() {
  bool at_top = vb.AtTop;
  bool at_bottom = vb.AtBottom;
  vb.ScanPos = vb.PageTop;
  ForwardLines(1);
  int64_t after = vb.BufferOffset + vb.LineEnd;
  vb.ScanPos = vb.PageTop;
  vb.AtTop = at_top;
  vb.AtBottom = at_bottom;
  return after;
}

// A forward search starts at from, or without it after the page's top row.
void Find(bool forward, int64_t from = -1) {
  const SearchProgress progress = GoOnSearching;
  pager.progress_shown = false;
  SearchResult result;
  if (forward) {
    if (from < 0) from = AfterTopRow();
    for (;;) {
      int64_t size = FileSizeOf(vb.File);
      FatalIoCheck();
      result = SearchForward(vb.File.fd, size, from, pager.pattern, progress);
      if (result.outcome != SearchOutcome::kNotFound || !SpoolReading()) break;
      // More of a pipe may hold it; a match may run over what was its end.
      if (!ReadOn(size + kReadStep, "Searching")) {
        result.outcome = SearchOutcome::kCancelled;
        break;
      }
      from = std::max<int64_t>(from, size - 3 * pager.pattern.length - 2);
    }
  } else {
    result = SearchBackward(vb.File.fd, vb.BufferOffset + vb.PageTop, pager.pattern, progress);
  }
  // Keys typed since the last report are the search's too: a stop key there
  // comes too late to stop it, but must not end the viewer.
  if (pager.progress_shown) StopKeyTyped();
  switch (result.outcome) {
    case SearchOutcome::kFound:
      GiveBackBottomRow();
      ShowMatch(result);
      break;
    case SearchOutcome::kNotFound:
      WriteBottomRow(" Not found");  // until the next key
      break;
    case SearchOutcome::kCancelled:
      GiveBackBottomRow();
      break;
    case SearchOutcome::kReadFailed:
      IoStatus = IoErrorFromErrno(result.error, false);
      FatalIoCheck();
      break;
  }
}

// An empty text repeats the last one, in the new direction.
void AskAndFind(bool forward) {
  ShortString text;
  if (!AskText(forward ? '/' : '?', text) || (text.empty() && !pager.searched)) {
    GiveBackBottomRow();
    return;
  }
  if (!text.empty()) {
    pager.text = text;
    pager.pattern = CompileSearchPattern(text.view(), pager.start.search_case);
  }
  pager.searched = true;
  pager.forward = forward;
  Find(forward);
}

void FindAgain(bool same_way) {
  if (pager.searched) Find(same_way == pager.forward);
}

KeyCode TakeKey(KeyCode key) {
  KeepSpoolAhead();
  if (TookScreenEvent(key)) return kKeyTaken;
  GiveBackBottomRow();  // a message stays until the next key
  // Ctrl+C stops only what runs (a search); here it does nothing, so that
  // q afterwards ends the program as ever, with 0, as man expects.
  if (key == 0 && BreakPending()) {
    ClearBreak();
    return kKeyTaken;
  }
  switch (key) {
    case kKeyWheelUp:
      StepLines(-kWheelLines);
      return kKeyTaken;
    case kKeyWheelDown:
      StepLines(kWheelLines);
      return kKeyTaken;
    case kKeyCtrlPgDn:
      // The end of a pipe is where it ends: read on, unless stopped.
      if (SpoolReading()) ReadOn(kReadAll, "Reading");
      return kKeyCtrlPgDn;
    default:
      break;
  }
  switch (key & 0xFF) {
    case 'q':
      return kKeyEsc;
    case 'j':
      return kKeyDown;
    case 'k':
      return kKeyUp;
    case ' ':
      return kKeyPgDn;
    case 'b':
      return kKeyPgUp;
    case 'g':
      return kKeyCtrlPgUp;
    case 'G':
      return TakeKey(kKeyCtrlPgDn);
    case '/':
      AskAndFind(true);
      return kKeyTaken;
    case '?':
      AskAndFind(false);
      return kKeyTaken;
    case 'n':
      FindAgain(true);
      return kKeyTaken;
    case 'N':
      FindAgain(false);
      return kKeyTaken;
    case 'r':  // as in less, beside the terminal's own Ctrl+L
    case 'R':
      RepaintConsole();
      return kKeyTaken;
    default:
      return key;
  }
}

// Fore- and background swapped; the background has no bright half, so a
// bright foreground comes back as its dark colour.
void Reverse(int column, int row) {
  Cell& cell = VideoCells[ScreenCellIndex(column, row)];
  const unsigned attribute = cell.attribute();
  cell.set_attribute(static_cast<CellAttribute>((attribute & 0x07) << 4 | (attribute >> 4 & 0x07)));
}

void MarkRow(int row) {
  if (!pager.searched || !pager.pattern.can_match) return;
  const int start = vb.LineStart;
  const int end = std::min<int>(vb.LineEnd, vb.ValidLength);
  if (end <= start) return;
  // A piece's neighbours, as far as a match could run over its edges with an
  // escape before each of its bytes.
  const int reach = 3 * pager.pattern.length;
  int from = start;
  if (from > 0 && vb.Data[from - 1] != kLineFeed) {
    const int limit = std::max(0, from - reach);
    while (from > limit && vb.Data[from - 1] != kLineFeed) --from;
    // A byte after an odd run of 0xFF is an attribute: take the run whole.
    while (from > 0 && vb.Data[from - 1] == kColourEscape) --from;
  }
  int to = end;
  if (vb.Data[to - 1] != kLineFeed) {
    const int limit = std::min<int>(vb.ValidLength, to + reach);
    while (to < limit && vb.Data[to - 1] != kLineFeed) ++to;
  }
  FindMatchesInLine(std::span<const uint8_t>(vb.Data + from, static_cast<size_t>(to - from)), pager.pattern,
                    pager.spans);
  if (pager.spans.empty()) return;

  // The row's cells as WriteAt filled them: an escape and its character make
  // one cell; the count is cut at the console window's edge.
  const std::string_view text = FormatLine();
  const int shown = LineTextLength() - vw.HorizontalOffset;  // bytes past it are blanks
  const int first = start + vw.HorizontalOffset - from;      // text[0] in the spans' terms
  const int room = ConsoleWindow.right - (ConsoleWindow.left + vw.Left - 1) + 1;
  const int count = std::min<int>(static_cast<int>(text.size()), room);
  size_t k = 0;
  int column = vw.Left;
  for (int i = 0; i < count; ++column) {
    int source = i;
    if (static_cast<uint8_t>(text[i]) == kColourEscape) {
      if (i + 2 >= count) break;
      source = i + 2;
      i += 3;
    } else {
      ++i;
    }
    if (source >= shown) break;
    const int p = first + source;
    while (k < pager.spans.size() && pager.spans[k].end <= p) ++k;
    if (k == pager.spans.size()) break;
    if (pager.spans[k].begin <= p) Reverse(column, row);
  }
}

// The offset at which the file's line (1 on) begins; -1 past the file's end.
int64_t LineOffset(int64_t line) {
  const int64_t size = FileSizeOf(vb.File);
  FatalIoCheck();
  static uint8_t chunk[128 * 1024];
  int64_t at = 0;
  for (int64_t to_pass = line - 1; to_pass > 0;) {
    if (at >= size) return -1;
    const ssize_t got = pread(vb.File.fd, chunk, static_cast<size_t>(std::min<int64_t>(sizeof chunk, size - at)), at);
    if (got <= 0) return -1;
    const uint8_t* p = chunk;
    const uint8_t* end = chunk + got;
    while (to_pass > 0 && (p = static_cast<const uint8_t*>(std::memchr(p, kLineFeed, static_cast<size_t>(end - p))))) {
      ++p;
      --to_pass;
    }
    at += to_pass > 0 ? got : p - chunk;
  }
  return at < size || line == 1 ? at : -1;
}

// Where the first page goes: +G, +N, +/text.
KeyCode Started() {
  const PagerStart& start = pager.start;
  if (!start.search.empty()) {
    pager.text = std::string_view(start.search);
    pager.pattern = CompileSearchPattern(pager.text.view(), start.search_case);
    pager.searched = true;
    pager.forward = true;
    Find(true, 0);
    return kKeyTaken;
  }
  if (start.at_end) return TakeKey(kKeyCtrlPgDn);
  if (start.line > 1) {
    int64_t offset;
    while ((offset = LineOffset(start.line)) < 0 && SpoolReading() &&
           ReadOn(SpoolSize() + kReadStep, "Reading")) {
    }
    if (offset < 0) return kKeyCtrlPgDn;
    SearchResult line;
    line.line_start = line.match_start = line.match_end = offset;
    ShowMatch(line);
  }
  return kKeyTaken;
}

const ViewerExtension kPager = {TakeKey, MarkRow, Started};

}  // namespace

const ViewerExtension* StartPager(void (*lay_out)(), const PagerStart& start) {
  pager.lay_out = lay_out;
  pager.start = start;
  pager.searched = false;
  pager.forward = true;
  pager.text = ShortString();
  pager.pattern = SearchPattern();
  pager.row_taken = false;
  pager.spans.clear();
  return &kPager;
}

}  // namespace tomeloom
