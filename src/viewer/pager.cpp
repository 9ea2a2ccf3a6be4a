#include "viewer/pager.h"

// The search reads the file itself, by offset, not through the viewer's
// window; only a match that is found moves the window, to the match's line.
// Lines are the viewer's: a search starts at the page's top row (a new text
// forward), after it (a repeat) or before it (backward), and a match in a
// long line of a large file puts the piece that holds it on top.
//
// Matches are marked after each row is written, by recolouring the cells
// whose bytes a match covers: the row rule tells each cell's byte. A row that
// is a piece of a longer line is searched with a little of its neighbours, so
// that a match running over a piece's edge is marked on both rows.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "input/key_reader.h"
#include "platform/child_program.h"
#include "platform/console.h"
#include "platform/escaped_name.h"
#include "platform/file_watch.h"
#include "platform/files.h"
#include "platform/input_spool.h"
#include "platform/keys.h"
#include "platform/unicode.h"
#include "screen/direct_write.h"
#include "screen/row_rule.h"
#include "screen/strings.h"
#include "viewer/editor_command.h"
#include "viewer/line_index.h"
#include "viewer/line_filter.h"
#include "viewer/pager_help.h"
#include "viewer/regex_search.h"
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
constexpr int64_t kReadOverlap = 64 * 1024;
// An expression's match may be as long as one read of its search.
constexpr int64_t kRegexReadOverlap = int64_t{1} << 20;
constexpr size_t kHistorySize = 50;  // the texts Up and Down recall in the prompt
constexpr int kRegexRowReach = 4096;  // of a long line, read either side of a row to mark an expression's matches
constexpr uint64_t kProgressMs = 100;
constexpr char kFollowing[] = " Waiting for data... (Ctrl+C stops)";
constexpr char kInputEnded[] = " End of the input";
constexpr std::string_view kExaminePrompt = "Examine: ";
constexpr size_t kLongestCount = 18;  // digits of a count; more are dropped
constexpr int kMarks = 52;  // a to z, A to Z

// The help line's row, the screen's last, and the prompt's room on it: after
// its lead character, or after :e's words.
int BottomRow() { return ScreenRows(); }

ViewerWindowState& vw = ViewerWindow;
ViewerBufferState& vb = ViewerBuffer;

int64_t FilterNext(int64_t line_start);
int64_t FilterPrevious(int64_t line_start, int64_t* text_end);

// What a filter's scans found: no shown line in [from, start), and start
// shown (kNoShownLine: none up to the file's end); backward, none in
// (start, from). Kept while the file keeps its size.
struct KnownLine {
  int64_t from;
  int64_t start;
  int64_t text_end;
};
constexpr size_t kKnownLines = 64;

struct PagerState {
  bool searched = false;  // a text has been entered: n and N repeat it, rows are marked
  bool forward = true;    // the way of the last / or ?
  ShortString text;
  bool regex = false;  // expression in use, else pattern
  SearchPattern pattern;
  RegexPattern expression;
  std::vector<ShortString> history;  // this run's texts, the latest last
  bool row_taken = false;  // bottom_row holds the cells to put back
  RowOfCells bottom_row;  // unset until taken: no page of it is touched before
  std::vector<MatchSpan> spans;
  bool progress_shown = false;  // the search running now has reported how far it came
  void (*lay_out)() = nullptr;
  PagerStart start;
  void (*file_opened)() = nullptr;
  bool started = false;  // the first file's start (+G, +N, +/, +F) has been taken
  FileChanger change_file = nullptr;
  bool left_for_file = false;
  std::string file_message;  // for the next file's bottom row
  bool asking_name = false;  // the prompt is :e's, in UTF-8 whatever the file
  std::vector<ShortString> names;  // the names typed at :e, the latest last
  std::string count;         // the digits (and one '.') typed before a key
  int64_t half_page = 0;     // the lines of d and u once a count set them, else 0: half the page
  int64_t marks[kMarks];     // offsets of the marked lines' starts, -1 where none
  int64_t jumped_from = -1;  // the page's top before the last jump, for ''; -1 before any
  uint8_t waiting = 0;       // m, ' or Z: the next key completes it
  bool in_help = false;      // h's text is shown, within the file's view
  bool filtering = false;  // & in use: only the lines filter shows are shown
  LineFilter filter;
  ShownLines shown{FilterNext, FilterPrevious};
  std::vector<KnownLine> known_next;
  std::vector<KnownLine> known_previous;
  int64_t known_size = -1;
};

PagerState pager;

int TextColumn() { return pager.asking_name ? static_cast<int>(kExaminePrompt.size()) + 1 : kTextColumn; }
int TextCells() { return ScreenColumns() - TextColumn() + 1; }

// The bottom row's own cells are kept while the pager writes there.
// The bottom row's own cells are kept while the pager writes there; a new
// size of the screen draws the row anew, and what was kept is dropped.
size_t BottomRowBytes() { return static_cast<size_t>(ScreenColumns()) * sizeof(Cell); }

void TakeBottomRow() {
  if (pager.row_taken) return;
  std::memcpy(static_cast<void*>(pager.bottom_row.get()), &VideoCells[ScreenCellIndex(1, BottomRow())],
              BottomRowBytes());
  pager.row_taken = true;
}

void GiveBackBottomRow() {
  if (!pager.row_taken) return;
  std::memcpy(static_cast<void*>(&VideoCells[ScreenCellIndex(1, BottomRow())]), pager.bottom_row.get(),
              BottomRowBytes());
  pager.row_taken = false;
}

void WriteBottomRow(std::string_view text) {
  TakeBottomRow();
  const size_t columns = static_cast<size_t>(ScreenColumns());
  FillAt(1, static_cast<uint16_t>(BottomRow()), ' ', ScreenColumns(), kBottomRowAttribute);
  WriteAt(1, static_cast<uint16_t>(BottomRow()), text.substr(0, columns), kBottomRowAttribute);
}

// A message of any characters (a file's name), shown as a name is: a
// control never reaches the terminal, and no byte is lost.
void WriteBottomRowText(std::string_view text) {
  TakeBottomRow();
  const int columns = ScreenColumns();
  RowOfCells row_cells;
  Cell* cells = row_cells.get();
  const int n = LayOutName(text, columns, CellStyle{kBottomRowAttribute}, cells);
  for (int i = n; i < columns; ++i) cells[i] = BlankCell(kBottomRowAttribute);
  WriteCells(1, static_cast<uint16_t>(BottomRow()), cells, columns);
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

const char* MarkPrompt() { return pager.waiting == 'm' ? "mark: " : "goto mark: "; }

// What the terminal gives beside keys, wherever the pager reads them; false
// for a key.
bool TookScreenEvent(KeyCode key) {
  switch (key) {
    case kKeyResize:
      LayOutAgain();
      // A mark's letter is still awaited: its question stays on the new page.
      if (pager.waiting == 'm' || pager.waiting == '\'') WriteBottomRow(MarkPrompt());
      return true;
    case kKeyInputGrew:
      FollowFileGrowth();
      return true;
    default:
      return false;
  }
}

bool Utf8Text() { return pager.asking_name || vb.Encoding == TextEncoding::kUtf8; }

int64_t PageTopOffset() { return vb.BufferOffset + vb.PageTop; }

// Where '' comes back to.
void NoteJump() { pager.jumped_from = PageTopOffset(); }

// The text with the lead character before it, scrolled so that the cursor
// stays on the row; first is the index of the first byte shown (in UTF-8,
// of the first column).
void DrawPrompt(uint8_t lead, const ShortString& text, int cursor, int& first) {
  const int last_cell = TextCells() - 1;  // the cursor may stand after the last byte
  if (Utf8Text()) {
    const uint8_t* bytes = text.data();
    const int at = static_cast<int>(StopWithin(RowCode::kUtf8, bytes, static_cast<uint32_t>(text.length()),
                                               UINT32_MAX, static_cast<uint32_t>(cursor))
                                        .column);
    const int all = static_cast<int>(RowColumns(RowCode::kUtf8, bytes, static_cast<uint32_t>(text.length())));
    first = std::clamp(first, at - last_cell, at);
    first = std::min(first, std::max(0, all - last_cell));
    TakeBottomRow();
    const int columns = ScreenColumns();
    RowOfCells row_cells;
    Cell* cells = row_cells.get();
    const int lead_cells = TextColumn() - 1;
    for (int i = 0; i < lead_cells; ++i) {
      cells[i] = Cell::Cp437(pager.asking_name ? static_cast<uint8_t>(kExaminePrompt[i]) : lead, kBottomRowAttribute);
    }
    const int n = lead_cells + LayOutRow(RowCode::kUtf8, bytes, static_cast<uint32_t>(text.length()),
                                         static_cast<uint32_t>(first), columns - lead_cells,
                                         CellStyle{kBottomRowAttribute}, cells + lead_cells);
    for (int i = n; i < columns; ++i) cells[i] = BlankCell(kBottomRowAttribute);
    WriteCells(1, static_cast<uint16_t>(BottomRow()), cells, columns);
    MoveCursor(TextColumn() + at - first, BottomRow());
    return;
  }
  first = std::clamp(first, cursor - last_cell, cursor);
  first = std::min(first, std::max(0, text.length() - last_cell));  // no room left unused
  ShortString row;
  row.Append(lead);
  for (int i = first; i < text.length() && row.length() < ScreenColumns(); ++i) row.Append(text[i]);
  WriteBottomRow(row.view());
  MoveCursor(kTextColumn + cursor - first, BottomRow());
}

// In UTF-8 the cursor steps over whole characters.
int CharacterBefore(const ShortString& text, int cursor) {
  if (cursor <= 0) return 0;
  --cursor;
  while (Utf8Text() && cursor > 0 && (text[cursor] & 0xC0) == 0x80) --cursor;
  return cursor;
}
int CharacterAfter(const ShortString& text, int cursor) {
  if (cursor >= text.length()) return text.length();
  ++cursor;
  while (Utf8Text() && cursor < text.length() && (text[cursor] & 0xC0) == 0x80) ++cursor;
  return cursor;
}

// Takes Unicode keys while a text for a UTF-8 file is typed.
struct UnicodeKeysWhileAsking {
  UnicodeKeysWhileAsking() { AcceptUnicodeKeys(Utf8Text()); }
  ~UnicodeKeysWhileAsking() { AcceptUnicodeKeys(false); }
};

// Reads a search text on the bottom row; false for Esc or Ctrl+C. A 0xFF
// would start an escape on the row, and no line's text holds one. For a
// UTF-8 file the text is UTF-8, any character typed.
//
// Up and Down recall the texts entered before, and past the latest the one
// being typed.
bool AskText(uint8_t lead, ShortString& text) {
  UnicodeKeysWhileAsking unicode;
  text = ShortString();
  int cursor = 0;
  int first = 0;
  size_t recalled = pager.history.size();
  ShortString typed;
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
        for (int from = CharacterBefore(text, cursor); cursor > from;) text.Erase(static_cast<size_t>(--cursor));
        break;
      case kKeyDel:
        for (int n = CharacterAfter(text, cursor) - cursor; n > 0; --n) text.Erase(static_cast<size_t>(cursor));
        break;
      case kKeyLeft:
        cursor = CharacterBefore(text, cursor);
        break;
      case kKeyRight:
        cursor = CharacterAfter(text, cursor);
        break;
      case kKeyHome:
        cursor = 0;
        break;
      case kKeyEnd:
        cursor = text.length();
        break;
      case kKeyUp:
      case kKeyDown: {
        const size_t latest = pager.history.size();
        if (recalled == latest) typed = text;
        if (key == kKeyUp && recalled > 0) {
          --recalled;
        } else if (key == kKeyDown && recalled < latest) {
          ++recalled;
        } else {
          break;
        }
        text = recalled == latest ? typed : pager.history[recalled];
        cursor = text.length();
        break;
      }
      case kKeyUnicode: {
        std::string utf8;
        AppendUtf8(utf8, KeyCharacter());
        if (text.length() + utf8.size() <= static_cast<size_t>(kMaxSearchLength)) {
          text.Insert(static_cast<size_t>(cursor), reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
          cursor += static_cast<int>(utf8.size());
        }
        break;
      }
      default: {
        uint8_t character = key & 0xFF;
        // In UTF-8 every character beyond ASCII comes as kKeyUnicode.
        const bool fits =
            character >= 0x20 && character != kColourEscape && (!Utf8Text() || character < 0x7F);
        if (fits && text.length() < kMaxSearchLength) {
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

// The first match's begin..end in a row's columns, the offset at which the row
// shows it: the one in use if it does, else 0 if that does, else one in steps
// of half the window, or the match's start when that still cuts it.
uint16_t OffsetShowing(int64_t begin, int64_t end) {
  const int64_t width = TextColumns();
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
  if (vw.Wrap) {
    TopRowHolding(begin);
    at_top = at_top && vw.TopLineRow == 0;
  } else {
    vw.HorizontalOffset = OffsetShowing(LineColumnAt(begin), LineColumnAt(end));
  }
  vb.ScanPos = vb.PageTop;
  RedrawPage();
  vb.AtTop = at_top;
  MarkPageEnd();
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

// A forward search from from, a backward one before it, reading a pipe on
// where it finds nothing in what has come.
SearchResult SearchFrom(bool forward, int64_t from) {
  const SearchProgress progress = GoOnSearching;
  if (!forward) {
    return pager.regex ? RegexSearchBackward(vb.File.fd, from, pager.expression, progress)
                       : SearchBackward(vb.File.fd, from, pager.pattern, progress);
  }
  SearchResult result;
  for (;;) {
    int64_t size = FileSizeOf(vb.File);
    FatalIoCheck();
    result = pager.regex ? RegexSearchForward(vb.File.fd, size, from, pager.expression, progress)
                         : SearchForward(vb.File.fd, size, from, pager.pattern, progress);
    if (result.outcome != SearchOutcome::kNotFound || !SpoolReading()) break;
    // More of a pipe may hold it. A match may run over what was its end:
    // the search goes on from far enough before it for any match (none
    // that ends before it is there).
    if (!ReadOn(size + kReadStep, "Searching")) {
      result.outcome = SearchOutcome::kCancelled;
      break;
    }
    from = std::max<int64_t>(from, size - (pager.regex ? kRegexReadOverlap : kReadOverlap));
  }
  return result;
}

// With a filter, a match in a line it hides is passed over: the search goes
// on from the next (or before the last) line shown.
SearchResult OnShownLine(bool forward, SearchResult result) {
  while (result.outcome == SearchOutcome::kFound) {
    int64_t shown = 0;
    int64_t text_end = 0;
    if (forward) {
      shown = FilterNext(result.line_start);
    } else {
      int64_t next = 0;
      if (!LineEndFrom(vb.File.fd, result.match_start, &text_end, &next)) {
        result.outcome = SearchOutcome::kReadFailed;
        result.error = errno;
        break;
      }
      shown = FilterPrevious(next, &text_end);
    }
    if (shown == result.line_start) break;
    if (shown < 0) {
      result.outcome = shown == kNoShownLine ? SearchOutcome::kNotFound : SearchOutcome::kCancelled;
      break;
    }
    result = forward ? SearchFrom(true, shown) : SearchFrom(false, text_end + 1);
  }
  return result;
}

// A forward search starts at from, or without it after the page's top row;
// a backward one before from, or without it before the page's top row.
void Find(bool forward, int64_t from = -1) {
  pager.progress_shown = false;
  if (from < 0) from = forward ? AfterTopRow() : vb.BufferOffset + vb.PageTop;
  SearchResult result = SearchFrom(forward, from);
  if (pager.filtering && !pager.in_help) result = OnShownLine(forward, result);
  // Keys typed since the last report are the search's too: a stop key there
  // comes too late to stop it, but must not end the viewer.
  if (pager.progress_shown) StopKeyTyped();
  switch (result.outcome) {
    case SearchOutcome::kFound:
      GiveBackBottomRow();
      NoteJump();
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

void ForgetKnownLines() {
  pager.known_next.clear();
  pager.known_previous.clear();
  pager.known_size = -1;
}

// What belongs to the file shown, not to the run: its marks, the place of
// its last jump, the filter's lines found in it.
void ForgetFile() {
  ForgetKnownLines();
  std::fill(std::begin(pager.marks), std::end(pager.marks), -1);
  pager.jumped_from = -1;
}

void Know(std::vector<KnownLine>& known, const KnownLine& line) {
  if (known.size() == kKnownLines) known.erase(known.begin());
  known.push_back(line);
}

// The end of a filter's scan: keys typed meanwhile dropped, the bottom row
// back; kShownLinesStopped when it was stopped.
int64_t ScanEnded(const ShownLine& line, bool progress_before) {
  if (pager.progress_shown) {
    StopKeyTyped();
    GiveBackBottomRow();
  }
  pager.progress_shown = progress_before;
  switch (line.outcome) {
    case SearchOutcome::kFound:
      return line.start;
    case SearchOutcome::kNotFound:
      return kNoShownLine;
    case SearchOutcome::kCancelled:
      return kShownLinesStopped;
    case SearchOutcome::kReadFailed:
      break;
  }
  IoStatus = IoErrorFromErrno(line.error, false);
  FatalIoCheck();
  return kShownLinesStopped;
}

// What is known holds while the file keeps its size.
int64_t KnownFileSize() {
  const int64_t size = FileSizeOf(vb.File);
  FatalIoCheck();
  if (size != pager.known_size) ForgetKnownLines();
  pager.known_size = size;
  return size;
}

int64_t FilterNext(int64_t line_start) {
  KnownFileSize();
  for (const KnownLine& k : pager.known_next) {
    if (k.from <= line_start && (k.start < 0 || line_start <= k.start)) return k.start;
  }
  const bool progress_before = pager.progress_shown;
  pager.progress_shown = false;
  ShownLine line;
  for (;;) {
    const int64_t size = KnownFileSize();
    line = NextShownLine(vb.File.fd, size, line_start, pager.filter, GoOnSearching);
    if (line.outcome != SearchOutcome::kNotFound || !SpoolReading()) break;
    if (!ReadOn(size + kReadStep, "Searching")) {
      line.outcome = SearchOutcome::kCancelled;
      break;
    }
  }
  const int64_t start = ScanEnded(line, progress_before);
  if (start != kShownLinesStopped) Know(pager.known_next, {line_start, start, line.text_end});
  return start;
}

int64_t FilterPrevious(int64_t line_start, int64_t* text_end) {
  KnownFileSize();
  for (const KnownLine& k : pager.known_previous) {
    if (line_start <= k.from && k.start < line_start) {
      *text_end = k.text_end;
      return k.start;
    }
  }
  const bool progress_before = pager.progress_shown;
  pager.progress_shown = false;
  const ShownLine line = PreviousShownLine(vb.File.fd, line_start, pager.filter, GoOnSearching);
  const int64_t start = ScanEnded(line, progress_before);
  *text_end = line.text_end;
  if (start != kShownLinesStopped) Know(pager.known_previous, {line_start, start, line.text_end});
  return start;
}

void Remember(const ShortString& text) {
  auto& history = pager.history;
  std::erase_if(history, [&](const ShortString& earlier) { return earlier.view() == text.view(); });
  if (history.size() == kHistorySize) history.erase(history.begin());
  history.push_back(text);
}

// A text with a metacharacter is a regular expression, any other is searched
// for as it is, which is faster. False for a bad expression, whose error then
// stands on the bottom row; the last search stays.
bool TakeSearchText(const ShortString& text) {
  Remember(text);
  const SearchCase rule = pager.start.search_case;
  if (HoldsRegexMetacharacters(text.view())) {
    RegexPattern expression;
    if (!expression.Compile(text.view(), vb.Encoding, rule)) {
      WriteBottomRow(" " + expression.error());
      return false;
    }
    pager.expression = std::move(expression);
    pager.regex = true;
  } else {
    pager.pattern = CompileSearchPattern(text.view(), rule, vb.Encoding);
    pager.regex = false;
  }
  pager.text = text;
  return true;
}

// An empty text repeats the last one, in the new direction. A new text
// searched forward takes in the page's first line, as less's does; a repeat
// goes on after it.
void AskAndFind(bool forward) {
  ShortString text;
  if (!AskText(forward ? '/' : '?', text) || (text.empty() && !pager.searched)) {
    GiveBackBottomRow();
    return;
  }
  if (!text.empty() && !TakeSearchText(text)) return;  // the error stays until the next key
  pager.searched = true;
  pager.forward = forward;
  // A new text: forward from the page's first line, backward from its last.
  int64_t from = -1;
  if (!text.empty()) from = forward ? vb.BufferOffset + vb.PageTop : PageEndOffset();
  Find(forward, from);
}

// The page from the line at offset (a line's or a piece's start) on.
void ShowPageAt(int64_t offset) {
  JumpToLine(offset, offset);
  RedrawPage();
  MarkPageEnd();
}

void StopFiltering() {
  pager.filtering = false;
  SetShownLines(nullptr);
  ShowPageAt(vb.BufferOffset + vb.PageTop);
}

// &TEXT shows the lines that hold a match, &!TEXT those that hold none, &
// alone every line. The text is read as / reads it. The page keeps its first
// line when that is shown, else the next line shown (or the last, when none
// follows), and takes the lines before it where it would end with rows to
// spare. Esc during the first scan leaves the page and the filter as they
// were.
void AskAndFilter() {
  ShortString text;
  const bool asked = AskText('&', text);
  GiveBackBottomRow();
  if (!asked) return;
  if (text.empty()) {
    if (pager.filtering) StopFiltering();
    return;
  }
  Remember(text);
  std::string_view pattern = text.view();
  LineFilter filter;
  filter.inverted = pattern.starts_with('!');
  if (filter.inverted) pattern.remove_prefix(1);
  const SearchCase rule = pager.start.search_case;
  if (HoldsRegexMetacharacters(pattern)) {
    if (!filter.expression.Compile(pattern, vb.Encoding, rule)) {
      WriteBottomRow(" " + filter.expression.error());
      return;
    }
    filter.regex = true;
  } else {
    filter.text = CompileSearchPattern(pattern, rule, vb.Encoding);
  }
  const int64_t top = vb.BufferOffset + vb.PageTop;
  const int64_t line = LineStartBefore(vb.File.fd, top);
  if (line < 0) {
    IoStatus = IoErrorFromErrno(errno, false);
    FatalIoCheck();
  }
  const bool was_filtering = pager.filtering;
  const bool showed_none = pager.shown.none;
  const bool at_top = vb.AtTop;
  const bool at_bottom = vb.AtBottom;
  std::swap(pager.filter, filter);
  pager.filtering = true;
  pager.shown.none = false;
  ForgetKnownLines();
  int64_t text_end = 0;
  int64_t first = FilterNext(line);
  if (first == kNoShownLine) {
    first = FilterPrevious(line, &text_end);
    if (first >= 0) {
      JumpToLine(first, std::max(first, text_end - 1));  // the last piece of the last line shown
      first = vb.BufferOffset + vb.PageTop;
    }
  } else if (first == line) {
    first = top;  // the page's first line is shown: it stays, as its piece
  }
  if (first == kShownLinesStopped) {
    std::swap(pager.filter, filter);
    pager.filtering = was_filtering;
    pager.shown.none = showed_none;
    ForgetKnownLines();
    JumpToLine(top, top);
    vb.AtTop = at_top;
    vb.AtBottom = at_bottom;
    return;
  }
  SetShownLines(&pager.shown);
  pager.shown.none = first == kNoShownLine;
  ShowPageAt(first >= 0 ? first : top);
  ShowWholeLastPage();
  if (pager.shown.none) WriteBottomRow(" Nothing matches");  // the filter stays
}

void FindAgain(bool same_way) {
  if (pager.searched) Find(same_way == pager.forward);
}

// What the position row and = say of a line: its number where the count has
// come so far.
std::string NumberOf(int64_t offset) {
  const int64_t number = offset < 0 ? -1 : LineNumberAt(offset);
  return number > 0 ? std::to_string(number) : std::string();
}

// The per cent of the file above the page's end: a pipe's only once it has
// ended, as what has come is not yet the whole.
int PerCent(const PageExtent& page) {
  if (SpoolReading() || vb.FileSize <= 0) return -1;
  const int64_t end = page.reaches_end ? vb.FileSize : std::max<int64_t>(page.last_line_end, 0);
  return static_cast<int>(std::min<int64_t>(100, end * 100 / vb.FileSize));
}

// "lines 1-24/2000", or as much of it as is known.
std::string LinesShown(const PageExtent& page) {
  const std::string top = NumberOf(page.top);
  if (top.empty()) return std::string();
  std::string text = "lines " + top;
  const std::string last = NumberOf(page.last_line);
  if (!last.empty() && last != top) text += "-" + last;
  if (!SpoolReading()) {
    const int64_t lines = LinesIfCounted(vb.FileSize);
    if (lines >= 0) text += "/" + std::to_string(lines);
  }
  return text;
}

// A text on the bottom row that begins with the file's name, which comes
// from the command line and may hold anything.
void WriteBottomText(const std::string& text, int right_column = 0, std::string_view right = {}) {
  TakeBottomRow();
  const int columns = ScreenColumns();
  RowOfCells row_cells;
  Cell* cells = row_cells.get();
  // The file's name, as the system gives it, whatever the file's own code.
  int n = LayOutName(text, columns, CellStyle{kBottomRowAttribute}, cells);
  for (int i = n; i < columns; ++i) cells[i] = BlankCell(kBottomRowAttribute);
  if (right_column > n + 1) {
    for (size_t i = 0; i < right.size() && right_column + static_cast<int>(i) <= columns; ++i) {
      cells[right_column - 1 + static_cast<int>(i)] = Cell::Cp437(static_cast<uint8_t>(right[i]), kBottomRowAttribute);
    }
  }
  WriteCells(1, static_cast<uint16_t>(BottomRow()), cells, columns);
}

// less's prompt: "notes.txt lines 1-24/2000 5%", (END) at the end.
void DrawPositionRow() {
  const PageExtent page = MeasurePage();
  std::string text = pager.start.name;
  const std::string lines = LinesShown(page);
  if (!lines.empty()) text += (text.empty() ? "" : " ") + lines;
  if (lines.empty()) text += (text.empty() ? "byte " : " byte ") + std::to_string(page.top);
  const int per_cent = PerCent(page);
  if (per_cent >= 0 && !page.reaches_end) text += " " + std::to_string(per_cent) + "%";
  if (page.reaches_end) text += " (END)";
  constexpr std::string_view kHelpHint = "h for help";
  const bool row_was_taken = pager.row_taken;
  pager.row_taken = false;  // the row is the position's own, put back to nothing
  WriteBottomText(text, ScreenColumns() - static_cast<int>(kHelpHint.size()), kHelpHint);
  pager.row_taken = row_was_taken;
}

// less's =: the name, the lines shown and of the file, the byte and the per cent.
void ShowWhereThePageIs() {
  const PageExtent page = MeasurePage();
  std::string text = pager.start.name.empty() ? std::string("standard input") : pager.start.name;
  const std::string lines = LinesShown(page);
  if (!lines.empty()) text += " " + lines;
  const int64_t end = page.reaches_end ? vb.FileSize : std::max<int64_t>(page.last_line_end, 0);
  text += " byte " + std::to_string(end);
  if (!SpoolReading()) text += "/" + std::to_string(vb.FileSize);
  const int per_cent = PerCent(page);
  if (per_cent >= 0) text += " " + std::to_string(page.reaches_end ? 100 : per_cent) + "%";
  WriteBottomText(text);
}

// Whether the file shown is the spool's, a pipe's copy: it is followed as
// the pipe brings more, not by looking at it.
bool ShowingSpool() {
  const FileIdentity spool = IdentityOfFd(SpoolFileFd());
  const FileIdentity shown = IdentityOfFd(vb.File.fd);
  return spool.exists && shown.device == spool.device && shown.inode == spool.inode;
}

// What a look at the followed file found, shown; false when the following
// is to end: a pipe's input has ended.
bool ShowFollowedChange(bool spool) {
  if (spool) {
    ShowFileEnd();
    SetSpoolReach(kReadAll);
    return SpoolReading();
  }
  const FileIdentity open = IdentityOfFd(vb.File.fd);
  switch (FollowChangeOf(open, vb.FileSize, IdentityOfName(vb.File.host_name))) {
    case FollowChange::kReopen:
      if (ReopenViewerBuffer()) {
        WatchFile(vb.File.fd, vb.File.host_name);
        StartLineIndex(vb.File.fd);  // the numbers are the new file's
      }
      ShowFileEnd();
      break;
    case FollowChange::kGrew:
      ShowFileEnd();
      break;
    case FollowChange::kNone:
      break;
  }
  return true;
}

struct WatchingFile {
  WatchingFile() { WatchFile(vb.File.fd, vb.File.host_name); }
  ~WatchingFile() { StopWatchingFile(); }  // also when the program ends meanwhile
};

// F: the page at the end, and what comes shown there, until Ctrl+C or Esc
// (or a pipe's end). Other keys are dropped: none acts on the page the
// following leaves. A pipe is read on without a reach meanwhile, since the
// page is where it ends.
void Follow() {
  const bool spool = ShowingSpool();
  std::optional<WatchingFile> watching;
  if (spool) {
    SetSpoolReach(kReadAll);
  } else {
    watching.emplace();
  }
  ShowFileEnd();
  bool ended = spool && !SpoolReading();
  while (!ended) {
    WriteBottomRow(kFollowing);
    CursorToBar();
    const KeyCode key = ReadKeyCode();
    if (key == kKeyResize) {
      LayOutAgain();
    } else if (key == kKeyInputGrew) {
      ended = !ShowFollowedChange(spool);
    } else if (key == kKeyEsc || (key == 0 && BreakPending())) {
      ClearBreak();
      break;
    }
  }
  watching.reset();
  if (spool) SetSpoolReach(SpoolSize() + SpoolAhead());
  GiveBackBottomRow();
  if (ended) WriteBottomRow(kInputEnded);  // until the next key
}

// :e's name, typed on the bottom row in UTF-8 as names are, whatever the
// file's encoding; Up and Down bring back the names typed before. False for
// Esc, Ctrl+C or an empty name.
bool AskName(ShortString& name) {
  pager.asking_name = true;
  std::swap(pager.history, pager.names);
  const bool given = AskText(':', name);
  std::swap(pager.history, pager.names);
  pager.asking_name = false;
  if (!given || name.empty()) return false;
  std::erase_if(pager.names, [&](const ShortString& earlier) { return earlier.view() == name.view(); });
  if (pager.names.size() == kHistorySize) pager.names.erase(pager.names.begin());
  pager.names.push_back(name);
  return true;
}

// : and the command's letter, on the bottom row as less asks for it; the
// key to give the viewer: Esc when it is to leave for another file.
KeyCode TakeFileCommand() {
  if (pager.change_file == nullptr) return kKeyTaken;
  WriteBottomRow(":");
  MoveCursor(2, BottomRow());
  KeyCode key;
  while (TookScreenEvent(key = ReadKeyCode())) WriteBottomRow(":");
  CursorToBar();
  FileCommand command;
  ShortString name;
  switch (key & 0xFF) {
    case 'n':
      command = FileCommand::kNext;
      break;
    case 'p':
      command = FileCommand::kPrevious;
      break;
    case 'x':
      command = FileCommand::kFirst;
      break;
    case 'e':
      command = FileCommand::kExamine;
      if (!AskName(name)) {
        GiveBackBottomRow();
        return kKeyTaken;
      }
      break;
    default:  // another key, Esc and Ctrl+C too, only leaves the prompt
      if (key == 0) ClearBreak();
      GiveBackBottomRow();
      return kKeyTaken;
  }
  std::string message;
  if (!pager.change_file(command, std::string(name.view()), &message)) {
    GiveBackBottomRow();
    WriteBottomRowText(" " + message);  // until the next key
    return kKeyTaken;
  }
  GiveBackBottomRow();
  ForgetFile();
  pager.left_for_file = true;
  pager.file_message = message;
  return kKeyEsc;
}

// What a scan of the file from its start passed: lines are the LFs, at is
// just after the last byte looked at.
struct LineScan {
  int64_t lines = 0;
  int64_t at = 0;
  bool stopped = false;  // by Esc or Ctrl+C
};

// Passes up to lines LFs from the file's start, reading no further than
// until. A long scan says how far it has come, and stops at Esc or Ctrl+C.
LineScan ScanLines(int64_t lines, int64_t until) {
  const int64_t size = FileSizeOf(vb.File);
  FatalIoCheck();
  until = std::min(until, size);
  static uint8_t chunk[1 << 20];
  LineScan scan;
  const uint64_t started = ConsoleClock();
  uint64_t shown_at = 0;
  bool shown = false;
  while (scan.lines < lines && scan.at < until) {
    const ssize_t got =
        pread(vb.File.fd, chunk, static_cast<size_t>(std::min<int64_t>(sizeof chunk, until - scan.at)), scan.at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const uint8_t* p = chunk;
    const uint8_t* end = chunk + got;
    // A whole chunk is counted at once, unless the line sought lies in it.
    const int64_t in_chunk = std::count(p, end, kLineFeed);
    if (in_chunk < lines - scan.lines) {
      scan.lines += in_chunk;
    } else {
      while (scan.lines < lines &&
             (p = static_cast<const uint8_t*>(std::memchr(p, kLineFeed, static_cast<size_t>(end - p))))) {
        ++p;
        ++scan.lines;
      }
    }
    scan.at += scan.lines < lines ? got : p - chunk;
    const uint64_t now = ConsoleClock();
    if (now - started >= kProgressMs && now - shown_at >= kProgressMs) {
      if (StopKeyTyped()) {
        scan.stopped = true;
        break;
      }
      char text[64];
      std::snprintf(text, sizeof text, " Counting lines... %d%%    Esc stops",
                    static_cast<int>(static_cast<double>(scan.at) * 100 / static_cast<double>(until)));
      WriteBottomRow(text);
      PresentConsole();
      shown_at = now;
      shown = true;
    }
  }
  if (shown) {
    StopKeyTyped();
    GiveBackBottomRow();
  }
  return scan;
}

constexpr int64_t kPastEnd = -1;
constexpr int64_t kStopped = -2;

// The offset at which the file's line (1 on) begins; kPastEnd past the
// file's end, kStopped when Esc or Ctrl+C stopped a long count.
int64_t LineOffset(int64_t line) {
  const int64_t size = FileSizeOf(vb.File);
  FatalIoCheck();
  const LineScan scan = ScanLines(line - 1, size);
  if (scan.stopped) return kStopped;
  if (scan.lines < line - 1) return kPastEnd;
  return scan.at < size || line == 1 ? scan.at : kPastEnd;
}

// The number of the file's line that holds the byte at offset: from the
// background count where it has come, else counted here; 0 when that count
// was stopped.
int64_t LineNumberOrScan(int64_t offset) {
  if (const int64_t known = LineNumberAt(offset); known > 0) return known;
  const LineScan scan = ScanLines(INT64_MAX, offset);
  return scan.stopped ? 0 : scan.lines + 1;
}

// With a filter, a jump to a line it hides goes to the next line shown (or
// the last, when none follows); false when the scan was stopped, or no line
// is shown.
bool ShownJumpTarget(int64_t& line_start, int64_t& offset) {
  if (pager.shown.none) return false;
  const int64_t line = LineStartBefore(vb.File.fd, line_start);
  if (line < 0) {
    IoStatus = IoErrorFromErrno(errno, false);
    FatalIoCheck();
  }
  int64_t shown = FilterNext(line);
  if (shown == line) return true;
  int64_t text_end = 0;
  if (shown == kNoShownLine) {
    shown = FilterPrevious(line, &text_end);
    if (shown < 0) return false;
    line_start = shown;
    offset = std::max(shown, text_end - 1);  // its last piece
    return true;
  }
  if (shown < 0) return false;
  line_start = offset = shown;
  return true;
}

// The viewer's line that holds offset, of the line beginning at line_start,
// at the page's top; the sideways offset stays.
void ShowLineAt(int64_t line_start, int64_t offset) {
  if (pager.filtering && !pager.in_help && !ShownJumpTarget(line_start, offset)) return;
  JumpToLine(line_start, offset);
  vw.TopLineRow = 0;
  const bool at_top = vb.AtTop;
  vb.ScanPos = vb.PageTop;
  RedrawPage();
  vb.AtTop = at_top;
  MarkPageEnd();  // whether the page reaches the end
}

// A count typed before a key: none, or its number.
struct Count {
  bool given = false;
  int64_t whole = 0;  // the number without what follows a '.'
  double value = 0;
  int64_t Or(int64_t otherwise) const { return given ? whole : otherwise; }
};

Count TakeCount() {
  Count count;
  if (pager.count.empty()) return count;
  count.given = true;
  count.value = std::strtod(pager.count.c_str(), nullptr);
  count.whole = std::strtoll(pager.count.c_str(), nullptr, 10);
  pager.count.clear();
  return count;
}

bool TakesCountCharacter(KeyCode key) {
  const char c = static_cast<char>(key & 0xFF);
  if (key != AsciiKey(c)) return false;
  if (c >= '0' && c <= '9') return pager.count.size() < kLongestCount;
  return c == '.' && !pager.count.empty() && pager.count.find('.') == std::string::npos;
}

int64_t HalfPage() { return pager.half_page > 0 ? pager.half_page : std::max(1, vw.Height / 2); }

KeyCode TakeKey(KeyCode key);

// To the end, a pipe's too: the viewer's own Ctrl+PgDn after the read.
KeyCode ToEnd() { return TakeKey(kKeyCtrlPgDn); }

// Line N on top; past the end, the end.
KeyCode GoToLine(int64_t line) {
  line = std::max<int64_t>(line, 1);
  int64_t offset;
  while ((offset = LineOffset(line)) == kPastEnd && SpoolReading() && ReadOn(SpoolSize() + kReadStep, "Reading")) {
  }
  if (offset == kStopped) return kKeyTaken;
  if (offset == kPastEnd) return ToEnd();
  NoteJump();
  ShowLineAt(offset, offset);
  return kKeyTaken;
}

// The line that holds the byte per_cent of the file's size in, on top; a
// pipe is read to its end first, as for G.
KeyCode GoToPerCent(double per_cent) {
  if (SpoolReading() && !ReadOn(kReadAll, "Reading")) return kKeyTaken;
  const int64_t size = FileSizeOf(vb.File);
  FatalIoCheck();
  if (per_cent >= 100) return ToEnd();
  if (size == 0) return kKeyTaken;
  const int64_t offset = std::clamp<int64_t>(static_cast<int64_t>(static_cast<double>(size) * per_cent / 100), 0,
                                             size - 1);
  NoteJump();
  const int64_t line = LineStartBefore(vb.File.fd, offset);
  ShowLineAt(line >= 0 ? line : offset, offset);
  return kKeyTaken;
}

int MarkIndex(KeyCode key) {
  const char c = static_cast<char>(key & 0xFF);
  if (key != AsciiKey(c)) return -1;
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return 26 + c - 'A';
  return -1;
}

// The key after ' : a mark's letter, ' for where the last jump came from,
// ^ and $ for the start and the end; any other leaves it.
KeyCode ReturnToMark(KeyCode key) {
  const char c = static_cast<char>(key & 0xFF);
  if (key != AsciiKey(c)) return kKeyTaken;
  int64_t to;
  if (c == '^') {
    NoteJump();
    return kKeyCtrlPgUp;
  } else if (c == '$') {
    return ToEnd();
  } else if (c == '\'') {
    to = std::max<int64_t>(pager.jumped_from, 0);
  } else if (const int mark = MarkIndex(key); mark >= 0) {
    to = pager.marks[mark];
    if (to < 0) {
      WriteBottomRow(" Mark not set");
      return kKeyTaken;
    }
  } else {
    return kKeyTaken;
  }
  NoteJump();
  ShowLineAt(to, to);
  return kKeyTaken;
}

// The key that completes m, ' or Z.
KeyCode Completed(KeyCode key) {
  const uint8_t waiting = pager.waiting;
  pager.waiting = 0;
  switch (waiting) {
    case 'm':
      if (const int mark = MarkIndex(key); mark >= 0) pager.marks[mark] = PageTopOffset();
      return kKeyTaken;
    case '\'':
      return ReturnToMark(key);
    default:  // Z: ZZ quits, and any other key acts as itself
      return key == AsciiKey('Z') ? kKeyEsc : TakeKey(key);
  }
}

// The page's file (its name in the viewer) opened again, the page at the
// offset's line: after an editor, or after the help. False, the page as it
// was, when the name no longer opens.
bool ReadAgain(const std::string& name, TextEncoding encoding, int32_t capacity) {
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  close(fd);
  CloseViewerBuffer();
  OpenViewerBuffer(std::string_view(name), capacity);
  SetBufferEncoding(encoding);
  StartLineIndex(vb.File.fd);  // another file, maybe
  ForgetKnownLines();  // the filter's lines are found afresh in what was written
  return true;
}

const ViewerExtension& PagerExtension();

}  // namespace

const char kPagerHelpTitle[] = "tomeloom-view help";

namespace {

// The keys' help as a text in the viewer, in the page's window; the file
// comes back afterwards where it was. The text lives in memory only.
void ShowHelp() {
  const int fd = memfd_create("tomeloom-view help", MFD_CLOEXEC);
  const size_t length = std::strlen(kPagerKeysHelp);
  if (fd < 0 || write(fd, kPagerKeysHelp, length) != static_cast<ssize_t>(length)) {
    WriteBottomRow(std::string(" Cannot show the help: ") + std::strerror(errno));
    if (fd >= 0) close(fd);
    return;
  }
  const std::string name = vb.File.host_name;
  const TextEncoding encoding = vb.Encoding;
  const int32_t capacity = vb.Capacity;
  const int64_t top = PageTopOffset();
  const uint16_t sideways = vw.HorizontalOffset;
  CloseViewerBuffer();
  pager.in_help = true;
  // The screen names what it shows: the help, then the file again.
  const std::string title = pager.start.name;
  pager.start.name = kPagerHelpTitle;
  if (pager.start.show_help_title != nullptr) pager.start.show_help_title(true);
  // A resize meanwhile moves the window: the file comes back in the new one.
  ViewFile(vw.Left, static_cast<int16_t>(vw.Left + vw.Width - 1), vw.TopRow, static_cast<int16_t>(vw.TopRow + vw.Height - 1),
           vw.Attribute, std::string_view("/proc/self/fd/" + std::to_string(fd)), &PagerExtension(),
           encoding == TextEncoding::kUtf8 ? EncodingChoice::kUtf8 : EncodingChoice::kCp437);
  pager.in_help = false;
  pager.start.name = title;
  if (pager.start.show_help_title != nullptr) pager.start.show_help_title(false);
  close(fd);
  OpenViewerBuffer(std::string_view(name), capacity);
  SetBufferEncoding(encoding);
  StartLineIndex(vb.File.fd);  // the help's own count ended with it
  if (pager.filtering) SetShownLines(&pager.shown);
  vw.HorizontalOffset = sideways;
  ShowLineAt(top, top);
}

struct EditorRun {
  const std::vector<std::string>* words;
  int status = -1;
  std::string error;
};

void RunEditor(void* context) {
  EditorRun& run = *static_cast<EditorRun*>(context);
  run.status = RunForegroundProgram(*run.words, &run.error);
}

// v: the editor at the page's top line, then the file read again by its
// name (an editor may write a new file in its place) and shown from the
// same line.
KeyCode Edit() {
  if (pager.start.edit_name.empty()) {
    WriteBottomRow(" Cannot edit standard input");
    return kKeyTaken;
  }
  const int64_t line = LineNumberOrScan(PageTopOffset());
  if (line == 0) return kKeyTaken;
  const std::vector<std::string> words =
      EditorCommand(std::getenv("VISUAL"), std::getenv("EDITOR"), line, pager.start.edit_name);
  EditorRun run;
  run.words = &words;
  LendTerminal(RunEditor, &run);
  if (run.status < 0) {
    WriteBottomRowText(" Cannot run the editor " + EscapedName(words[0]) + ": " + run.error);
    return kKeyTaken;
  }
  const std::string name = vb.File.host_name;
  if (!ReadAgain(name, vb.Encoding, vb.Capacity)) {
    WriteBottomRowText(" Cannot read " + EscapedName(pager.start.edit_name) + " again: " + std::strerror(errno));
    return kKeyTaken;
  }
  const int64_t offset = LineOffset(line);
  if (offset == kPastEnd) return ToEnd();
  if (offset == kStopped) {
    ShowLineAt(0, 0);
  } else {
    ShowLineAt(offset, offset);
  }
  return kKeyTaken;
}

// The control characters of less's keys, as Ctrl+letter gives them.
constexpr uint8_t kCtrlB = 0x02, kCtrlD = 0x04, kCtrlE = 0x05, kCtrlF = 0x06, kCtrlJ = 0x0A, kCtrlK = 0x0B,
                  kCtrlN = 0x0E, kCtrlP = 0x10, kCtrlR = 0x12, kCtrlU = 0x15, kCtrlV = 0x16, kCtrlY = 0x19;

// N lines down (up when negative); one line is the viewer's own step.
KeyCode Lines(int64_t count) {
  if (count == 1) return kKeyDown;
  if (count == -1) return kKeyUp;
  MoveLines(count);
  return kKeyTaken;
}

KeyCode TakeKey(KeyCode key) {
  KeepSpoolAhead();
  if (TookScreenEvent(key)) return kKeyTaken;
  GiveBackBottomRow();  // a message stays until the next key
  // Ctrl+C stops only what runs (a search); here it does nothing, so that
  // q afterwards ends the program as ever, with 0, as man expects.
  if (key == 0 && BreakPending()) {
    ClearBreak();
    pager.count.clear();
    pager.waiting = 0;
    return kKeyTaken;
  }
  if (pager.waiting != 0) return Completed(key);
  if (TakesCountCharacter(key)) {
    pager.count += static_cast<char>(key & 0xFF);
    return kKeyTaken;
  }
  const Count count = TakeCount();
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
      NoteJump();
      return kKeyCtrlPgDn;
    case kKeyCtrlPgUp:
      NoteJump();
      return kKeyCtrlPgUp;
    case kKeyEsc:  // with a count, it only forgets the count
      return count.given ? kKeyTaken : kKeyEsc;
    case kKeyEnter:
    case kKeyDown:
      return Lines(count.Or(1));
    case kKeyUp:
      return Lines(-count.Or(1));
    case kKeyPgDn:
      return count.given ? Lines(count.whole) : kKeyPgDn;
    case kKeyPgUp:
      return count.given ? Lines(-count.whole) : kKeyPgUp;
    default:
      break;
  }
  switch (key & 0xFF) {
    case 'q':
    case 'Q':
      return kKeyEsc;
    case 'Z':
      pager.waiting = 'Z';
      return kKeyTaken;
    case 'm':
    case '\'':
      if (pager.in_help) return kKeyTaken;  // marks belong to the file
      pager.waiting = static_cast<uint8_t>(key & 0xFF);
      WriteBottomRow(MarkPrompt());
      return kKeyTaken;
    case 'j':
    case 'e':
    case kCtrlE:
    case kCtrlN:
    case kCtrlJ:
      return Lines(count.Or(1));
    case 'k':
    case 'y':
    case kCtrlY:
    case kCtrlP:
    case kCtrlK:
      return Lines(-count.Or(1));
    case ' ':
    case 'f':
    case kCtrlF:
    case kCtrlV:
      return count.given ? Lines(count.whole) : kKeyPgDn;
    case 'b':
    case kCtrlB:
      return count.given ? Lines(-count.whole) : kKeyPgUp;
    case 'd':
    case kCtrlD:
      if (count.given) pager.half_page = std::max<int64_t>(count.whole, 1);
      return Lines(HalfPage());
    case 'u':
    case kCtrlU:
      if (count.given) pager.half_page = std::max<int64_t>(count.whole, 1);
      return Lines(-HalfPage());
    case 'g':
    case '<':
      if (count.given) return GoToLine(count.whole);
      NoteJump();
      return kKeyCtrlPgUp;
    case 'G':
    case '>':
      return count.given ? GoToLine(count.whole) : ToEnd();
    case '%':
    case 'p':
      return GoToPerCent(count.given ? count.value : 0);
    case 'h':
    case 'H':
      if (!pager.in_help) ShowHelp();
      return kKeyTaken;
    case 'v':
      return pager.in_help ? kKeyTaken : Edit();
    case '/':
      AskAndFind(true);
      return kKeyTaken;
    case '?':
      AskAndFind(false);
      return kKeyTaken;
    case '&':
      if (!pager.in_help) AskAndFilter();  // the filter belongs to the file
      return kKeyTaken;
    case 'n':
      FindAgain(true);
      return kKeyTaken;
    case 'N':
      FindAgain(false);
      return kKeyTaken;
    case '=':
      ShowWhereThePageIs();
      return kKeyTaken;
    case '#':
      // Not over the help: the file comes back in the layout it left.
      if (pager.start.toggle_layout != nullptr && !pager.in_help) {
        pager.row_taken = false;
        pager.start.toggle_layout();
      }
      return kKeyTaken;
    case 'r':  // as in less, beside the terminal's own Ctrl+L
    case 'R':
    case kCtrlR:
      RepaintConsole();
      return kKeyTaken;
    case 'F':
      if (!pager.in_help) Follow();
      return kKeyTaken;
    case ':':
      return pager.in_help ? kKeyTaken : TakeFileCommand();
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

// An expression's matches in the row's line, as far as the buffer holds it
// within a reach either side.
void FindRegexMatchesAround(int start, int end, int& from) {
  from = start;
  const int back = std::max(0, start - kRegexRowReach);
  while (from > back && vb.Data[from - 1] != kLineFeed) --from;
  int to = end;
  const int on = std::min<int>(vb.ValidLength, end + kRegexRowReach);
  while (to < on && vb.Data[to - 1] != kLineFeed) ++to;
  FindRegexMatchesInLine(std::span<const uint8_t>(vb.Data + from, static_cast<size_t>(to - from)), pager.expression,
                         pager.spans);
}

// The text's matches in the row and in its piece's neighbours, as far as a
// match could run over its edges with an escape before each of its bytes.
void FindMatchesAround(int start, int end, int& from) {
  from = start;
  const int reach = 3 * pager.pattern.longest_match;
  if (from > 0 && vb.Data[from - 1] != kLineFeed) {
    const int limit = std::max(0, from - reach);
    while (from > limit && vb.Data[from - 1] != kLineFeed) --from;
    if (EscapeCharacterFollows(vb.Encoding)) {
      // Back to where escapes read plainly: after an LF, or two bytes that
      // are not 0xFF.
      while (from > 0 && vb.Data[from - 1] != kLineFeed &&
             !(from >= 2 && vb.Data[from - 1] != kColourEscape && vb.Data[from - 2] != kColourEscape)) {
        --from;
      }
    } else {
      // A byte after an odd run of 0xFF is an attribute: take the run whole.
      while (from > 0 && vb.Data[from - 1] == kColourEscape) --from;
    }
  }
  int to = end;
  if (vb.Data[to - 1] != kLineFeed) {
    const int limit = std::min<int>(vb.ValidLength, to + reach);
    while (to < limit && vb.Data[to - 1] != kLineFeed) ++to;
  }
  FindMatchesInLine(std::span<const uint8_t>(vb.Data + from, static_cast<size_t>(to - from)), pager.pattern,
                    pager.spans);
}

void MarkRow(int row) {
  if (!pager.searched || (!pager.regex && !pager.pattern.can_match)) return;
  const int start = vb.LineStart;
  const int end = std::min<int>(vb.LineEnd, vb.ValidLength);
  if (end <= start) return;
  int from = start;
  if (pager.regex) {
    FindRegexMatchesAround(start, end, from);
  } else {
    FindMatchesAround(start, end, from);
  }
  if (pager.spans.empty()) return;

  RowOfCells row_cells;
  Cell* cells = row_cells.get();
  uint32_t offsets[kMaxScreenColumns];
  const int count = std::min(LineCells(cells, offsets), RoomAt(TextLeft(), row));
  size_t k = 0;
  for (int i = 0; i < count; ++i) {
    const int p = start - from + static_cast<int>(offsets[i]);
    while (k < pager.spans.size() && pager.spans[k].end <= p) ++k;
    if (k == pager.spans.size()) break;
    if (pager.spans[k].begin <= p) Reverse(TextLeft() + i, row);
  }
}

// Where the first page of the first file goes: +G, +N, +/text, +F. A file
// after it starts at its top, with the message about the files passed over
// to reach it.
KeyCode FirstPlace();
KeyCode Started() {
  if (pager.in_help) return kKeyTaken;
  if (pager.started) {
    if (!pager.file_message.empty()) WriteBottomRowText(" " + pager.file_message);
    pager.file_message.clear();
    return kKeyTaken;
  }
  pager.started = true;
  const KeyCode key = FirstPlace();
  if (pager.start.follow) {  // at the end, whatever else was asked
    Follow();
    return kKeyTaken;
  }
  return key;
}

KeyCode FirstPlace() {
  const PagerStart& start = pager.start;
  if (!start.search.empty()) {
    if (!TakeSearchText(ShortString(std::string_view(start.search)))) return kKeyTaken;
    pager.searched = true;
    pager.forward = true;
    Find(true, 0);
    return kKeyTaken;
  }
  if (start.at_end) return TakeKey(kKeyCtrlPgDn);
  if (start.line > 1) {
    int64_t offset;
    while ((offset = LineOffset(start.line)) == kPastEnd && SpoolReading() &&
           ReadOn(SpoolSize() + kReadStep, "Reading")) {
    }
    if (offset == kStopped) return kKeyTaken;
    if (offset == kPastEnd) return kKeyCtrlPgDn;
    SearchResult line;
    line.line_start = line.match_start = line.match_end = offset;
    ShowMatch(line);
  }
  return kKeyTaken;
}

void FileOpened() {
  pager.row_taken = false;  // a new file's screen is drawn whole
  if (pager.file_opened != nullptr) pager.file_opened();
}

const ViewerExtension kPager = {TakeKey, MarkRow, FileOpened, Started, true, DrawPositionRow, true};

const ViewerExtension& PagerExtension() { return kPager; }

}  // namespace

const ViewerExtension* StartPager(void (*lay_out)(), void (*file_opened)(), const PagerStart& start) {
  pager.lay_out = lay_out;
  pager.file_opened = file_opened;
  pager.start = start;
  pager.searched = false;
  pager.forward = true;
  pager.text = ShortString();
  pager.pattern = SearchPattern();
  pager.regex = false;
  pager.expression = RegexPattern();
  pager.history.clear();
  pager.row_taken = false;
  pager.spans.clear();
  pager.started = false;
  pager.left_for_file = false;
  pager.file_message.clear();
  pager.names.clear();
  pager.count.clear();
  pager.half_page = 0;
  pager.waiting = 0;
  pager.in_help = false;
  pager.filtering = false;
  pager.filter = LineFilter();
  ForgetFile();
  return &kPager;
}

void SetFileChanger(FileChanger change) { pager.change_file = change; }

void SetEditName(const std::string& name) { pager.start.edit_name = name; }
void SetShownName(const std::string& name) { pager.start.name = name; }

bool PagerLeftForFile() {
  const bool left = pager.left_for_file;
  pager.left_for_file = false;
  return left;
}

}  // namespace tomeloom
