#include "viewer/viewer_screen.h"

// A single-line move shifts the page's other rows inside the screen and draws
// the one row that comes in; every other key redraws the whole page, the bar
// first, each row blanked before its text is written: a row holding colour
// escapes covers fewer cells than Width and must not show what was there.
// Nothing is allocated while a file is shown; every key steps over at most
// 2 x Height + 1 lines, and the window in memory is sized so that they always
// fit in it, so a key's cost does not depend on the file's size.
//
// Wrapped, a page is rows, not lines: its top is PageTop's line from its
// row TopLineRow on, and each line's rows are found as it is stepped over
// (viewer/wrap_layout). A line is at most a window's half (a larger file's
// lines come in pieces), so laying out a page still costs the same in a
// file of any size, and every line takes a row at least, so a key still
// steps over no more lines than the window holds.

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "input/key_reader.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "screen/direct_write.h"
#include "screen/row_rule.h"
#include "screen/strings.h"
#include "screen/styled_text.h"
#include "viewer/line_index.h"
#include "viewer/region_scroll.h"
#include "viewer/viewer_buffer.h"
#include "viewer/wrap_layout.h"

namespace tomeloom {

ViewerWindowState ViewerWindow;

namespace {

// A piece of a long line is kLineBreakLength bytes and its line end.
static_assert(WindowCapacityFor(24) == BufferCapacity, "the system's pages keep the window they were made for");
static_assert(WindowCapacityFor(kMaxPageHeight) <= kMaxBufferCapacity, "the highest page must find its window");
static_assert(kLineBreakLength >= kByteScreenSize, "a piece fills a row of any screen a byte addresses");

constexpr CellAttribute kBarAttribute = 0x70;
constexpr uint8_t kBarTrack = 0xB2;   // ▓
constexpr uint8_t kBarMarker = 0xB0;  // ░
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint16_t kMaxOffset = 0xFFFF;

ViewerWindowState& vw = ViewerWindow;
ViewerBufferState& vb = ViewerBuffer;


// The pager's additions while ViewFile runs; none for the record viewer.
const ViewerExtension* active_extension = nullptr;

// A pager may show another text inside its own (its help): the outer
// extension comes back when the inner view ends.
struct ExtensionInUse {
  const ViewerExtension* outer;
  explicit ExtensionInUse(const ViewerExtension* given) : outer(active_extension) { active_extension = given; }
  ~ExtensionInUse() { active_extension = outer; }
};

// A viewer shown inside another (a pager's help) leaves the outer one's
// layout of lines as it was.
struct LayoutKept {
  const bool wrap = vw.Wrap;
  const int16_t number_width = vw.NumberWidth;
  const bool position_row = vw.PositionRow;
  const int32_t top_line_row = vw.TopLineRow;
  ~LayoutKept() {
    vw.Wrap = wrap;
    vw.NumberWidth = number_width;
    vw.PositionRow = position_row;
    vw.TopLineRow = top_line_row;
  }
};

void RowWritten(int row) {
  if (active_extension && active_extension->row_written) active_extension->row_written(row);
}

CellAttribute TextAttribute() { return static_cast<CellAttribute>(vw.Attribute & 0xFF); }

// The line's shown text when it holds markup the viewer reads, else null.
// Lines without ESC or BS, most of any file, are laid out as they are.
StyledText styled_line;
const StyledText* StyledLine() {
  const uint8_t* line = vb.Data + vb.LineStart;
  const uint32_t length = static_cast<uint32_t>(LineTextLength());
  if (vb.Encoding != TextEncoding::kUtf8 || !active_extension || !active_extension->reads_markup ||
      !HoldsMarkup(line, length)) {
    return nullptr;
  }
  const CellStyle base{TextAttribute()};
  ReadStyledText(RowCode::kUtf8, line, length, base, base, styled_line);
  return &styled_line;
}

const uint8_t* ShownBytes(const StyledText& text) { return reinterpret_cast<const uint8_t*>(text.shown.data()); }
uint32_t ShownLength(const StyledText& text) { return static_cast<uint32_t>(text.shown.size()); }

// The shown bytes of the row being drawn when wrapping, and the rows of the
// line last laid out: row k is row_breaks[k]..row_breaks[k + 1].
uint32_t row_from = 0;
uint32_t row_to = UINT32_MAX;
std::vector<uint32_t> row_breaks;
StyledText row_slice;

// Cuts the line LineStart..LineEnd into rows (one when chopping).
int LayOutLineRows() {
  row_breaks.clear();
  if (!vw.Wrap) {
    row_breaks.push_back(0);
    row_breaks.push_back(UINT32_MAX);
  } else if (const StyledText* text = StyledLine()) {
    WrapRows(RowCode::kUtf8, ShownBytes(*text), ShownLength(*text), TextColumns(), row_breaks);
  } else {
    WrapRows(vb.Encoding, vb.Data + vb.LineStart, static_cast<uint32_t>(LineTextLength()), TextColumns(),
             row_breaks);
  }
  return static_cast<int>(row_breaks.size()) - 1;
}

// Whether LineStart begins one of the file's lines, not a piece of a long one.
bool LineBegins() {
  if (vb.LineStart > 0) return vb.Data[vb.LineStart - 1] == '\n';
  if (vb.BufferOffset == 0) return true;
  uint8_t before = 0;
  return pread(vb.File.fd, &before, 1, vb.BufferOffset - 1) == 1 && before == '\n';
}

// Set when a line's number needed a wider column than the page was drawn
// with; the page is then drawn again at that width (NumbersKeptWhole).
bool number_width_grew = false;

void WriteLineNumber(int row) {
  char text[32];
  std::memset(text, ' ', sizeof text);
  if ((!vw.Wrap || row_from == 0) && vb.LineStart < vb.LineEnd && vb.LineStart < vb.ValidLength && LineBegins()) {
    const int64_t number = LineNumberAt(vb.BufferOffset + vb.LineStart);
    if (number > 0) {
      const int n = std::snprintf(text, sizeof text, "%*lld ", vw.NumberWidth - 1, static_cast<long long>(number));
      if (n > vw.NumberWidth) {
        // Never a number cut short: the column widens, as less's does.
        vw.NumberWidth = static_cast<int16_t>(n);
        vw.HalfWidth = static_cast<uint16_t>(TextColumns() / 2);
        number_width_grew = true;
      }
    }
  }
  WriteAt(vw.Left, row, ShortString(std::string_view(text, static_cast<size_t>(vw.NumberWidth))), TextAttribute());
}

void WriteLineAt(int row) {
  RowOfCells row_cells;
  Cell* cells = row_cells.get();
  uint32_t offsets[kMaxScreenColumns];
  LineCells(cells, offsets);
  if (vw.NumberWidth > 0) WriteLineNumber(row);
  WriteCells(TextLeft(), row, cells, TextColumns());
  RowWritten(row);
}

struct Walk {
  bool reaches_end = false;
  int64_t last_line = -1;
  int64_t last_line_end = -1;
};

// Steps over the page's rows from its top, drawing those from first to
// last - 1, and tells what the page shows. Leaves ScanPos after the page's
// last line.
Walk WalkRows(int first, int last) {
  Walk walk;
  vb.ScanPos = vb.PageTop;
  int skip = vw.Wrap ? vw.TopLineRow : 0;
  bool decided = false;
  for (int row = 0; row < vw.Height;) {
    ForwardLines(1);
    const int rows = LayOutLineRows();
    if (vb.LineEnd > vb.LineStart) {
      walk.last_line = vb.BufferOffset + vb.LineStart;
      walk.last_line_end = vb.BufferOffset + std::min(vb.LineEnd, vb.ValidLength);
    }
    int k = std::min(skip, rows - 1);
    for (; k < rows && row < vw.Height; ++k, ++row) {
      if (row < first || row >= last) continue;
      row_from = row_breaks[static_cast<size_t>(k)];
      row_to = row_breaks[static_cast<size_t>(k) + 1];
      WriteLineAt(vw.TopRow + row);
    }
    skip = 0;
    if (!decided && vb.AtBottom) {
      decided = true;
      walk.reaches_end = k == rows;
    }
    if (decided && row >= last) break;  // the rest is blank
  }
  row_from = 0;
  row_to = UINT32_MAX;
  return walk;
}

bool WrapAtTop() { return vb.BufferOffset + vb.PageTop == 0 && vw.TopLineRow == 0; }

// The page's top one row down, or up (false at the file's first row).
void TopRowDown() {
  vb.ScanPos = vb.PageTop;
  ForwardLines(1);
  if (vw.TopLineRow + 1 < LayOutLineRows()) {
    ++vw.TopLineRow;
  } else {
    vb.PageTop = vb.ScanPos;
    vw.TopLineRow = 0;
  }
}

bool TopRowUp() {
  if (vw.TopLineRow > 0) {
    --vw.TopLineRow;
    return true;
  }
  if (vb.BufferOffset + vb.PageTop == 0) return false;
  vb.ScanPos = vb.PageTop;
  BackwardLines(1);
  vb.PageTop = vb.ScanPos;
  vw.TopLineRow = LayOutLineRows() - 1;
  return true;
}

void TopRowsUp(int n) {
  while (n > 0) {
    if (vw.TopLineRow >= n) {
      vw.TopLineRow -= n;
      return;
    }
    n -= vw.TopLineRow;
    vw.TopLineRow = 0;
    if (!TopRowUp()) return;
    --n;
  }
}

void TopRowsDown(int n) {
  while (n > 0) {
    vb.ScanPos = vb.PageTop;
    ForwardLines(1);
    const int below = LayOutLineRows() - 1 - vw.TopLineRow;
    if (n <= below) {
      vw.TopLineRow += n;
      return;
    }
    if (vb.AtBottom) return;
    n -= below + 1;
    vb.PageTop = vb.ScanPos;
    vw.TopLineRow = 0;
  }
}

// The rows from the page's top to the file's end, counted up to cap.
int RowsToEnd(int cap) {
  vb.ScanPos = vb.PageTop;
  int skip = vw.TopLineRow;
  int count = 0;
  while (count < cap) {
    ForwardLines(1);
    if (vb.LineEnd <= vb.LineStart) break;
    // A top row kept from a wider layout may lie past the line's rows now.
    count += std::max(0, LayOutLineRows() - skip);
    skip = 0;
    if (vb.AtBottom) break;
  }
  return std::min(count, cap);
}

// The page drawn again from its top row, AtTop and AtBottom as it shows.
void RedrawWrapped() {
  DrawPositionBar();
  vb.AtBottom = WalkRows(0, vw.Height).reaches_end;
  vb.ScanPos = vb.PageTop;
  vb.AtTop = WrapAtTop();
}

void WrappedRowDown() {
  TopRowDown();
  ScrollRegionUp(vw.Left, vw.TopRow + 1, vw.Left + vw.Width - 1, vw.TopRow + vw.Height - 1, 1);
  vb.AtBottom = WalkRows(vw.Height - 1, vw.Height).reaches_end;
  vb.ScanPos = vb.PageTop;
  vb.AtTop = false;
  DrawPositionBar();
}

void WrappedRowUp() {
  TopRowUp();
  ScrollRegionDown(vw.Left, vw.TopRow, vw.Left + vw.Width - 1, vw.TopRow + vw.Height - 2, 1);
  vb.AtBottom = WalkRows(0, 1).reaches_end;
  vb.ScanPos = vb.PageTop;
  vb.AtTop = WrapAtTop();
  DrawPositionBar();
}

// count rows down (up when negative), a page at a time so that each step
// stays within what the window keeps; drawn once.
void MoveRows(int64_t count) {
  while (count > 0 && !vb.AtBottom) {
    const int step = static_cast<int>(std::min<int64_t>(count, vw.Height));
    count -= step;
    const int below = RowsToEnd(step + vw.Height);
    TopRowsDown(std::clamp(below - vw.Height, 0, step));  // never past the last full page
    MarkPageEnd();
  }
  while (count < 0 && !WrapAtTop()) {
    const int step = static_cast<int>(std::min<int64_t>(-count, vw.Height));
    count += step;
    TopRowsUp(step);
  }
  RedrawWrapped();
}

// less's keys when wrapping: the moves go by rows, nothing moves sideways.
void ActWrapped(KeyCode key) {
  switch (key) {
    case kKeyDown:
      if (!vb.AtBottom) WrappedRowDown();
      break;
    case kKeyUp:
      if (!WrapAtTop()) WrappedRowUp();
      break;
    case kKeyPgDn:
      if (!vb.AtBottom) {
        // Never past the page that ends with the file's last row.
        const int below = RowsToEnd(2 * vw.Height);
        TopRowsDown(std::clamp(below - vw.Height, 0, static_cast<int>(vw.Height)));
        RedrawWrapped();
      }
      break;
    case kKeyPgUp:
      if (!WrapAtTop()) {
        TopRowsUp(vw.Height);
        RedrawWrapped();
      }
      break;
    case kKeyCtrlPgUp:
      JumpToStart();
      vw.TopLineRow = 0;
      RedrawWrapped();
      break;
    case kKeyCtrlPgDn:
      JumpToEnd();
      vw.TopLineRow = 0;
      TopRowsUp(vw.Height);
      RedrawWrapped();
      break;
    case kKeyEnd: {
      // The end of the page's first line comes into view.
      vb.ScanPos = vb.PageTop;
      ForwardLines(1);
      vw.TopLineRow = std::max(vw.TopLineRow, LayOutLineRows() - vw.Height);
      RedrawWrapped();
      break;
    }
    case kKeyHome:
      RedrawWrapped();
      break;
    default:
      break;
  }
}

// With a filter, the lines shown; the page's rows may lie anywhere in the
// file, so each row is drawn from its own window, and the window is back at
// the page's first line after every key.
const ShownLines* shown_lines = nullptr;
int64_t shown_page_end = 0;           // after the last row's line, as the page was last drawn
int64_t shown_after_page = kNoShownLine;  // the shown line after it
int shown_rows = 0;                   // rows of the page that show a line
// A line taller than the page is gone through by rows: those of the page's
// first line above the page, and those below it.
int shown_top_skip = 0;
int shown_top_below = 0;

int64_t FileOffset(int32_t p) { return std::min(vb.BufferOffset + p, vb.FileSize); }
int64_t TopOffset() { return FileOffset(vb.PageTop); }
void GoTo(int64_t offset) { JumpToLine(offset, offset); }

// After ForwardLines(1) from a shown line: the next shown line (or piece of
// the same line), kNoShownLine at the end.
int64_t ShownAfterStep() {
  if (vb.AtBottom) return kNoShownLine;
  const int64_t next = FileOffset(vb.ScanPos);
  if (vb.Data[vb.ScanPos - 1] != kLineFeed) return next;  // the line's next piece
  return shown_lines->next(next);
}

int64_t ShownAfter(int64_t at) {
  GoTo(at);
  ForwardLines(1);
  return ShownAfterStep();
}

// The shown line (or piece) before the one at `at`.
int64_t ShownBefore(int64_t at) {
  GoTo(at);
  if (vb.AtTop) return kNoShownLine;
  BackwardLines(1);
  const int64_t before = FileOffset(vb.ScanPos);
  if (vb.Data[vb.LineEnd - 1] != kLineFeed) return before;  // a piece of the same line
  int64_t text_end = 0;
  const int64_t start = shown_lines->previous(at, &text_end);
  if (start < 0) return start;
  if (text_end >= before) return before;  // that line is the one above
  JumpToLine(start, std::max(start, text_end - 1));  // its last piece
  return TopOffset();
}

// The rows the shown line (or piece) at `at` takes: one when chopping.
int RowsOfShown(int64_t at) {
  GoTo(at);
  ForwardLines(1);
  return LayOutLineRows();
}

// Each shown line from the page's first on, over as many rows as it wraps
// to; the page's top is always a line's first row. A line cut at the page's
// foot comes first on the next page, unless it is the page's only line.
void RedrawShownPage() {
  const bool at_top = vb.AtTop;
  const int64_t top = TopOffset();
  int64_t row_at = shown_lines->none ? kNoShownLine : top;
  int64_t last_line = kNoShownLine;
  bool last_cut = false;
  shown_page_end = top;
  shown_top_below = 0;
  int row = 0;
  while (row < vw.Height && row_at >= 0) {
    GoTo(row_at);
    ForwardLines(1);
    const int rows = LayOutLineRows();
    const int skip = row == 0 ? std::min(shown_top_skip, rows - 1) : 0;
    if (row == 0) shown_top_skip = skip;
    const int drawn = std::min(rows - skip, vw.Height - row);
    for (int k = skip; k < skip + drawn; ++k, ++row) {
      row_from = row_breaks[static_cast<size_t>(k)];
      row_to = row_breaks[static_cast<size_t>(k) + 1];
      WriteLineAt(vw.TopRow + row);
    }
    if (row_at == top) shown_top_below = rows - skip - drawn;
    last_line = row_at;
    last_cut = skip + drawn < rows;
    shown_page_end = FileOffset(vb.LineEnd);
    row_at = ShownAfterStep();
  }
  row_from = 0;
  row_to = UINT32_MAX;
  shown_rows = row;
  for (; row < vw.Height; ++row) FillAt(vw.Left, vw.TopRow + row, ' ', vw.Width, TextAttribute());
  shown_after_page = last_cut && last_line != top ? last_line : row_at;
  GoTo(top);
  vb.AtTop = (vb.AtTop || at_top) && shown_top_skip == 0;
  vb.AtBottom = shown_lines->none || (row_at == kNoShownLine && !last_cut);
  DrawPositionBar();  // after the rows: a position row tells their lines
}

// The first line of a page that ends where the page from top ends, taking
// the shown lines before top while they fit in the rows top's page leaves
// (rows_used of them are taken); *first when it is the first line shown.
int64_t FillUpward(int64_t top, int rows_used, bool* first) {
  *first = false;
  while (rows_used < vw.Height) {
    const int64_t before = ShownBefore(top);
    if (before < 0) {
      *first = before == kNoShownLine;
      break;
    }
    const int rows = RowsOfShown(before);
    if (rows_used + rows > vw.Height) break;
    rows_used += rows;
    top = before;
  }
  return top;
}

// The moves with a filter: each finds its new first line, then draws the page.
void ShowFrom(int64_t top, bool at_top) {
  shown_top_skip = 0;
  GoTo(top);
  vb.AtTop = vb.AtTop || at_top;
  RedrawShownPage();
}

// Back at the page's first line, its flags kept, after a move found nothing.
void StayAt(int64_t top, bool at_top, bool at_bottom) {
  GoTo(top);
  vb.AtTop = at_top;
  vb.AtBottom = at_bottom;
}

// Rows of the page's first line, taller than the page, down (up when
// negative): the page drawn again from the new row.
void ShiftTopRows(int count) {
  shown_top_skip = std::max(shown_top_skip + count, 0);
  RedrawShownPage();
}

void ShownLinesDown() {
  if (shown_top_below > 0) return ShiftTopRows(1);
  const int64_t top = TopOffset();
  const bool at_top = vb.AtTop;
  const int64_t next = ShownAfter(top);
  if (next < 0) return StayAt(top, at_top, next == kNoShownLine);
  ShowFrom(next, false);
}

// Never past the last full page: a page that ends the file with rows to
// spare takes the lines before it that fit.
void ShowLastFullPage() {
  if (shown_rows >= vw.Height || !vb.AtBottom || shown_top_skip > 0) return;
  const int64_t top = TopOffset();
  const bool at_top = vb.AtTop;
  bool first = false;
  const int64_t from = FillUpward(top, shown_rows, &first);
  if (from == top) return StayAt(top, at_top, true);
  ShowFrom(from, first);
}

// A page up: the lines before the page that fill it, one at least.
void ShownPageUp() {
  if (shown_top_skip > 0) return ShiftTopRows(-vw.Height);
  const int64_t top = TopOffset();
  const bool at_bottom = vb.AtBottom;
  bool first = false;
  int64_t from = FillUpward(top, 0, &first);
  if (from == top) {
    const int64_t before = ShownBefore(top);
    if (before < 0) return StayAt(top, before == kNoShownLine, at_bottom);
    from = before;
    first = ShownBefore(before) == kNoShownLine;
  }
  ShowFrom(from, first);
}

void ShownLinesUp(int count) {
  if (shown_top_skip > 0) return ShiftTopRows(-1);
  int64_t top = TopOffset();
  const bool at_bottom = vb.AtBottom;
  bool moved = false;
  int64_t before = kNoShownLine;
  for (; count > 0; --count) {
    before = ShownBefore(top);
    if (before < 0) break;
    top = before;
    moved = true;
  }
  if (!moved) return StayAt(top, before == kNoShownLine, at_bottom);
  ShowFrom(top, before == kNoShownLine);
}

// count shown lines down (up when negative), the page drawn once; never past
// the last full page.
void MoveShownLines(int64_t count) {
  if (shown_lines->none) return;
  // Within a line taller than the page by rows first, as the steps one by
  // one go; the rest of the count by lines from that line.
  const int64_t rows = count > 0 ? std::min<int64_t>(count, shown_top_below)
                                 : -std::min<int64_t>(-count, shown_top_skip);
  count -= rows;
  if (rows != 0 && count == 0) return ShiftTopRows(static_cast<int>(rows));
  int64_t top = TopOffset();
  bool at_top = vb.AtTop;
  bool at_bottom = vb.AtBottom;
  bool moved = false;
  for (; count > 0 && !at_bottom; --count) {
    const int64_t next = ShownAfter(top);
    if (next < 0) {
      at_bottom = next == kNoShownLine;
      break;
    }
    top = next;
    at_top = false;
    moved = true;
  }
  for (; count < 0 && !at_top; ++count) {
    const int64_t before = ShownBefore(top);
    if (before < 0) {
      at_top = before == kNoShownLine;
      break;
    }
    top = before;
    at_bottom = false;
    moved = true;
  }
  if (!moved && rows != 0) return ShiftTopRows(static_cast<int>(rows));
  if (!moved) return StayAt(top, at_top, at_bottom);
  ShowFrom(top, at_top);
  ShowLastFullPage();
}

void ShownPageDown() {
  if (shown_top_below > 0) return ShiftTopRows(vw.Height);  // the row after the page
  if (shown_after_page < 0) {
    RedrawShownPage();  // drawn before the end was known, or stopped
    return;
  }
  ShowFrom(shown_after_page, false);
  ShowLastFullPage();
}

void ShownStart() {
  const int64_t first = shown_lines->next(0);
  if (first >= 0) ShowFrom(first, true);
}

void ShownEnd() {
  const int64_t top = TopOffset();
  const bool at_top = vb.AtTop;
  int64_t text_end = 0;
  JumpToEnd();
  const int64_t last = shown_lines->previous(vb.FileSize, &text_end);
  if (last < 0) return StayAt(top, at_top, false);
  JumpToLine(last, std::max(last, text_end - 1));
  const int64_t last_piece = TopOffset();
  bool first = false;
  const int64_t row = FillUpward(last_piece, RowsOfShown(last_piece), &first);
  ShowFrom(row, first);
  vb.AtBottom = true;
}

// The keys that move the page, with a filter; true when key was one.
bool ActOnShownLines(KeyCode key) {
  if (shown_lines->none) {
    return key == kKeyDown || key == kKeyUp || key == kKeyPgDn || key == kKeyPgUp || key == kKeyCtrlPgDn ||
           key == kKeyCtrlPgUp;
  }
  switch (key) {
    case kKeyDown:
      if (!vb.AtBottom) ShownLinesDown();
      return true;
    case kKeyUp:
      if (!vb.AtTop) ShownLinesUp(1);
      return true;
    case kKeyPgDn:
      if (!vb.AtBottom) ShownPageDown();
      return true;
    case kKeyPgUp:
      if (!vb.AtTop) ShownPageUp();
      return true;
    case kKeyCtrlPgUp:
      ShownStart();
      return true;
    case kKeyCtrlPgDn:
      ShownEnd();
      return true;
    default:
      return false;
  }
}

void ShiftRight(unsigned by) {
  unsigned offset = vw.HorizontalOffset + by;
  vw.HorizontalOffset = static_cast<uint16_t>(offset > kMaxOffset ? kMaxOffset : offset);
}

// Whether the page from the file's start already reaches its end.
void MarkFirstPage() {
  if (vw.Wrap) {
    vw.TopLineRow = 0;
    MarkPageEnd();
    vb.AtTop = true;
    return;
  }
  vb.ScanPos = 0;
  ForwardLines(vw.Height);
  vb.ScanPos = 0;
  vb.AtTop = true;
}

void LineDown() {
  if (vw.Wrap) {
    WrappedRowDown();
    return;
  }
  ScrollRegionUp(vw.Left, vw.TopRow + 1, vw.Left + vw.Width - 1, vw.TopRow + vw.Height - 1, 1);
  vb.ScanPos = vb.PageTop;
  ForwardLines(1);
  vb.PageTop = vb.ScanPos;
  ForwardLines(vw.Height);  // the page's new last line, and AtBottom when it ends the file
  vb.ScanPos = vb.PageTop;
  WriteLineAt(vw.TopRow + vw.Height - 1);
  DrawPositionBar();
}

void LineUp() {
  if (vw.Wrap) {
    WrappedRowUp();
    return;
  }
  ScrollRegionDown(vw.Left, vw.TopRow, vw.Left + vw.Width - 1, vw.TopRow + vw.Height - 2, 1);
  vb.ScanPos = vb.PageTop;
  BackwardLines(1);
  vb.PageTop = vb.ScanPos;
  WriteLineAt(vw.TopRow);
  DrawPositionBar();
}

void PageDown() {
  // Two pages on and one back: never past the last full page.
  vb.ScanPos = vb.PageTop;
  ForwardLines(2 * vw.Height);
  bool at_bottom = vb.AtBottom;
  BackwardLines(vw.Height);
  vb.PageTop = vb.ScanPos;
  RedrawPage();
  vb.AtBottom = at_bottom;
}

void PageUp() {
  vb.ScanPos = vb.PageTop;
  BackwardLines(vw.Height);
  vb.PageTop = vb.ScanPos;
  RedrawPage();
}

void RedrawFromTop() {
  vb.ScanPos = vb.PageTop;
  RedrawPage();
}

// The rows drawn before a line number widened the column are drawn again
// beside it. The width only grows, so this ends.
void NumbersKeptWhole() {
  while (number_width_grew) {
    number_width_grew = false;
    RedrawFromTop();
  }
}

// Brings the end of the page's first line to the window's right edge. The
// forward step alone gives that line's bounds; the page is then drawn from
// PageTop again rather than from wherever a step back would land.
void ShowFirstLineEnd() {
  bool at_top = vb.AtTop;
  bool at_bottom = vb.AtBottom;
  vb.ScanPos = vb.PageTop;
  ForwardLines(1);
  const int64_t length = LineColumns();
  vw.HorizontalOffset = static_cast<uint16_t>(std::clamp<int64_t>(length - TextColumns(), 0, kMaxOffset));
  vb.AtTop = at_top;
  vb.AtBottom = at_bottom;
  RedrawFromTop();
}

void ActOn(KeyCode key) {
  if (shown_lines && ActOnShownLines(key)) return;
  if (vw.Wrap) {
    ActWrapped(key);
    return;
  }
  switch (key) {
    case kKeyDown:
      if (!vb.AtBottom) LineDown();
      break;
    case kKeyUp:
      if (!vb.AtTop) LineUp();
      break;
    case kKeyPgUp:
      if (!vb.AtTop) PageUp();
      break;
    case kKeyPgDn:
      if (!vb.AtBottom) PageDown();
      break;
    case kKeyRight:
      ShiftRight(1);
      RedrawFromTop();
      break;
    case kKeyLeft:
      if (vw.HorizontalOffset > 0) {
        --vw.HorizontalOffset;
        RedrawFromTop();
      }
      break;
    case kKeyHome:
      vw.HorizontalOffset = 0;
      RedrawFromTop();
      break;
    case kKeyCtrlLeft:
      vw.HorizontalOffset = vw.HorizontalOffset > vw.HalfWidth ? vw.HorizontalOffset - vw.HalfWidth : 0;
      RedrawFromTop();
      break;
    case kKeyCtrlRight:
      ShiftRight(vw.HalfWidth);
      RedrawFromTop();
      break;
    case kKeyCtrlPgUp:
      JumpToStart();
      RedrawPage();
      MarkFirstPage();
      break;
    case kKeyCtrlPgDn:
      ShowFileEnd();
      break;
    case kKeyEnd:
      ShowFirstLineEnd();
      break;
    default:
      break;  // every other key is ignored without a sound
  }
}

}  // namespace

void MarkPageEnd() {
  if (shown_lines) return;  // the page's drawing told it
  bool at_top = vb.AtTop;
  vb.ScanPos = vb.PageTop;
  if (vw.Wrap) {
    vb.AtBottom = WalkRows(0, 0).reaches_end;
  } else {
    ForwardLines(vw.Height);
  }
  vb.ScanPos = vb.PageTop;
  vb.AtTop = at_top;
}

void SetShownLines(const ShownLines* lines) {
  shown_lines = lines;
  shown_after_page = kNoShownLine;
  shown_top_skip = shown_top_below = 0;
}

void ShowWholeLastPage() {
  if (shown_lines) ShowLastFullPage();
}

int64_t PageEndOffset() {
  if (shown_lines) return shown_page_end;
  if (vw.Wrap) return std::max(MeasurePage().last_line_end, TopOffset());
  const bool at_top = vb.AtTop;
  const bool at_bottom = vb.AtBottom;
  vb.ScanPos = vb.PageTop;
  ForwardLines(vw.Height);
  const int64_t end = FileOffset(vb.LineEnd);
  vb.ScanPos = vb.PageTop;
  vb.AtTop = at_top;
  vb.AtBottom = at_bottom;
  return end;
}

namespace {

// The window's place, cut to the screen: the bar row must lie on it. False
// when nothing of it is left.
bool PlaceWindow(int left, int right, int top, int bottom) {
  if (left < 1 || top < 1) return false;
  int width = std::min(right, ScreenColumns()) - left + 1;
  int height = std::min(bottom, ScreenRows() - 1) - top + 1;
  if (width < 1 || height < 1) return false;
  vw.Left = static_cast<int16_t>(left);
  vw.TopRow = static_cast<int16_t>(top);
  vw.Width = static_cast<int16_t>(width);
  vw.Height = static_cast<int16_t>(height);
  vw.HalfWidth = static_cast<uint16_t>(TextColumns() / 2);
  return true;
}

KeyCode TakenKey(KeyCode key) {
  return active_extension && active_extension->take_key ? active_extension->take_key(key) : key;
}

TextEncoding Chosen(EncodingChoice choice) {
  switch (choice) {
    case EncodingChoice::kUtf8:
      return TextEncoding::kUtf8;
    case EncodingChoice::kByContent:
      return FileStartIsUtf8() ? TextEncoding::kUtf8 : TextEncoding::kCp437;
    case EncodingChoice::kCp437:
      break;
  }
  return TextEncoding::kCp437;
}

template <typename Name>
void Show(int16_t left, int16_t right, int16_t top, int16_t bottom, uint16_t attribute, const Name& name,
          const ViewerExtension* given, EncodingChoice encoding) {
  ExtensionInUse in_use(given);
  LineIndexInUse counting;
  LayoutKept kept;
  vw.Wrap = false;
  vw.NumberWidth = 0;
  vw.PositionRow = false;
  vw.TopLineRow = 0;
  shown_lines = nullptr;
  if (!PlaceWindow(left, right, top, bottom)) return;
  vw.Attribute = attribute;
  vw.HorizontalOffset = 0;
  OpenViewerBuffer(name, WindowCapacityFor(vw.Height));
  SetBufferEncoding(Chosen(encoding));
  SetPiecesKeepMarkup(active_extension && active_extension->reads_markup);
  if (given && given->counts_lines) StartLineIndex(vb.File.fd);
  if (active_extension && active_extension->file_opened) active_extension->file_opened();
  RedrawPage();
  MarkFirstPage();
  MoveCursor(vw.Left, vw.TopRow + vw.Height);
  DrawPositionBar();
  NumbersKeptWhole();
  if (given && given->started) ActOn(given->started());
  NumbersKeptWhole();
  for (KeyCode key = TakenKey(ReadKeyCode()); key != kKeyEsc; key = TakenKey(ReadKeyCode())) {
    ActOn(key);
    NumbersKeptWhole();
  }
  shown_lines = nullptr;
  CloseViewerBuffer();
}

}  // namespace

void ViewFile(int16_t left, int16_t right, int16_t top, int16_t bottom, uint16_t attribute,
              const ShortString& name, const ViewerExtension* extension, EncodingChoice encoding) {
  Show(left, right, top, bottom, attribute, name, extension, encoding);
}

void ViewFile(int16_t left, int16_t right, int16_t top, int16_t bottom, uint16_t attribute,
              std::string_view host_name, const ViewerExtension* extension, EncodingChoice encoding) {
  Show(left, right, top, bottom, attribute, host_name, extension, encoding);
}

void MoveViewerWindow(int16_t left, int16_t right, int16_t top, int16_t bottom) {
  if (!PlaceWindow(left, right, top, bottom)) return;
  ChangeBufferCapacity(WindowCapacityFor(vw.Height));
  RedrawFromTop();
  MarkPageEnd();
  MoveCursor(vw.Left, vw.TopRow + vw.Height);
}

void FollowFileGrowth() {
  const bool page_reached_end = vb.AtBottom;
  const int64_t top = vb.BufferOffset + vb.PageTop;
  JumpToLine(top, top);
  if (page_reached_end) {
    RedrawFromTop();
    MarkPageEnd();
  } else if (vw.NumberWidth > 0) {
    RedrawFromTop();  // numbers the line count has now reached
  } else {
    DrawPositionBar();
  }
}

namespace {

void ShowFileEndAtThisWidth() {
  if (shown_lines) return ShownEnd();  // the last page of the lines shown
  if (vw.Wrap) return ActWrapped(kKeyCtrlPgDn);
  JumpToEnd();
  BackwardLines(vw.Height);
  vb.PageTop = vb.ScanPos;
  RedrawPage();
  vb.AtBottom = true;
}

}  // namespace

void ShowFileEnd() {
  ShowFileEndAtThisWidth();
  // Narrower text may take more rows: the end is found again at the new width.
  if (number_width_grew) {
    number_width_grew = false;
    ShowFileEndAtThisWidth();
    NumbersKeptWhole();
  }
}

void StepLines(int count) {
  if (shown_lines) {
    for (; count > 0 && !vb.AtBottom; --count) ActOn(kKeyDown);
    for (; count < 0 && !vb.AtTop; ++count) ActOn(kKeyUp);
    return;
  }
  for (; count > 0 && !vb.AtBottom; --count) LineDown();
  for (; count < 0 && !vb.AtTop; ++count) LineUp();
}

void MoveLines(int64_t count) {
  if (shown_lines) return MoveShownLines(count);
  if (count > -vw.Height && count < vw.Height) {
    StepLines(static_cast<int>(count));
    return;
  }
  if (vw.Wrap) {
    MoveRows(count);
    return;
  }
  // A page at a time, each step within what the window keeps; the screen is
  // drawn once.
  while (count > 0 && !vb.AtBottom) {
    const int32_t step = static_cast<int32_t>(std::min<int64_t>(count, vw.Height));
    count -= step;
    vb.ScanPos = vb.PageTop;
    ForwardLines(step + vw.Height);
    BackwardLines(vw.Height);  // never past the last full page
    vb.PageTop = vb.ScanPos;
    MarkPageEnd();
  }
  while (count < 0 && !vb.AtTop) {
    const int32_t step = static_cast<int32_t>(std::min<int64_t>(-count, vw.Height));
    count += step;
    vb.ScanPos = vb.PageTop;
    BackwardLines(step);
    vb.PageTop = vb.ScanPos;
  }
  const bool at_top = vb.AtTop;
  MarkPageEnd();
  vb.AtTop = at_top;
  RedrawFromTop();
}


namespace {

// The row row_from..row_to of a wrapped line; the colour its escapes leave
// in blank.
int WrappedRowCells(Cell* cells, uint32_t* offsets, int width, CellAttribute& blank) {
  const uint32_t length = static_cast<uint32_t>(LineTextLength());
  const uint8_t* line = vb.Data + vb.LineStart;
  if (const StyledText* text = StyledLine()) {
    SliceStyledText(*text, row_from, row_to, row_slice);
    blank = AttributeAfterRow(RowCode::kUtf8, ShownBytes(*text), ShownLength(*text), blank);
    return LayOutStyledRow(RowCode::kUtf8, row_slice, 0, width, cells, offsets);
  }
  const uint32_t to = std::min(row_to, length);
  const uint32_t from = std::min(row_from, to);
  CellAttribute start = blank;
  if (from > 0 && std::memchr(line, kColourEscape, from) != nullptr) {
    start = AttributeAfterRow(vb.Encoding, line, from, start);
  }
  uint8_t text[kMaxScreenColumns];
  const uint8_t* bytes = line + from;
  if (vb.Encoding == TextEncoding::kCp437) {
    for (uint32_t i = 0; i < to - from; ++i) text[i] = bytes[i] == kTab ? ' ' : bytes[i];
    bytes = text;
  }
  const int laid = LayOutRow(vb.Encoding, bytes, to - from, 0, width, CellStyle{start}, cells, offsets);
  for (int i = 0; i < laid; ++i) offsets[i] += from;
  blank = AttributeAfterRow(vb.Encoding, bytes, to - from, start);
  return laid;
}

}  // namespace

int LineCells(Cell* cells, uint32_t* offsets) {
  const CellStyle style{TextAttribute()};
  const int32_t length = LineTextLength();
  const uint8_t* line = vb.Data + vb.LineStart;
  CellAttribute blank = TextAttribute();
  const int width = TextColumns();
  int laid = 0;
  if (vw.Wrap) {
    laid = WrappedRowCells(cells, offsets, width, blank);
  } else if (const StyledText* text = StyledLine()) {
    laid = LayOutStyledRow(RowCode::kUtf8, *text, vw.HorizontalOffset, width, cells, offsets);
    blank = AttributeAfterRow(RowCode::kUtf8, ShownBytes(*text), ShownLength(*text), blank);
  } else if (vb.Encoding == TextEncoding::kUtf8) {
    laid = LayOutRow(RowCode::kUtf8, line, static_cast<uint32_t>(length), vw.HorizontalOffset, width, style,
                     cells, offsets);
    // The blanks after the line take the colour its escapes leave.
    blank = AttributeAfterRow(RowCode::kUtf8, line, static_cast<uint32_t>(length), blank);
  } else {
    // The row's bytes blank-filled to Width, as one text: an escape colours
    // the blanks after it too. Wide arithmetic: an offset far past the
    // line's end leaves nothing to copy.
    const int32_t count = std::clamp<int32_t>(length - static_cast<int32_t>(vw.HorizontalOffset), 0, width);
    assert(count == 0 || vb.LineStart + vw.HorizontalOffset + count <= vb.ValidLength);
    uint8_t text[kMaxScreenColumns];
    const uint8_t* from = line + vw.HorizontalOffset;
    for (int32_t i = 0; i < count; ++i) text[i] = from[i] == kTab ? ' ' : from[i];
    std::memset(text + count, ' ', static_cast<size_t>(width - count));
    laid = LayOutRow(RowCode::kCp437, text, static_cast<uint32_t>(width), 0, width, style, cells, offsets);
    for (int i = 0; i < laid; ++i) offsets[i] += vw.HorizontalOffset;
  }
  int shown = 0;
  while (shown < laid && offsets[shown] < static_cast<uint32_t>(length)) ++shown;
  for (int i = laid; i < width; ++i) {
    cells[i] = BlankCell(blank);
    offsets[i] = static_cast<uint32_t>(length);
  }
  return shown;
}

int64_t LineColumns() {
  if (const StyledText* text = StyledLine()) return RowColumns(RowCode::kUtf8, ShownBytes(*text), ShownLength(*text));
  const uint32_t length = static_cast<uint32_t>(LineTextLength());
  return RowColumns(vb.Encoding, vb.Data + vb.LineStart, length);
}

int64_t LineColumnAt(int64_t offset) {
  const uint32_t length = static_cast<uint32_t>(LineTextLength());
  const uint32_t before = static_cast<uint32_t>(std::clamp<int64_t>(offset, 0, length));
  if (const StyledText* text = StyledLine()) {
    return StopWithin(RowCode::kUtf8, ShownBytes(*text), ShownLength(*text), UINT32_MAX, ShownOffset(*text, before))
        .column;
  }
  return StopWithin(vb.Encoding, vb.Data + vb.LineStart, length, UINT32_MAX, before).column;
}

void DrawPositionBar() {
  if (vw.PositionRow && active_extension && active_extension->position_row) {
    active_extension->position_row();
    return;
  }
  int64_t top = vb.BufferOffset + vb.PageTop;
  if (top < 0) top = 0;
  // An empty file shows the marker at the start of the track.
  int mark = 0;
  if (vb.FileSize > 0) {
    mark = static_cast<int>(static_cast<double>(top) / static_cast<double>(vb.FileSize) * vw.Width);
  }
  if (mark >= vw.Width) mark = vw.Width - 1;
  int row = vw.TopRow + vw.Height;
  FillAt(vw.Left, row, kBarTrack, vw.Width, kBarAttribute);
  WriteAt(vw.Left + mark, row, OneByte(kBarMarker), kBarAttribute);
}

void RedrawPage() {
  if (shown_lines) return RedrawShownPage();
  bool at_top = vb.AtTop;
  bool at_bottom = vb.AtBottom;
  DrawPositionBar();
  if (vw.Wrap) {
    WalkRows(0, vw.Height);
    vb.AtTop = at_top;
    vb.AtBottom = at_bottom;
    return;
  }
  for (int i = 0; i < vw.Height; ++i) {
    ForwardLines(1);
    WriteLineAt(vw.TopRow + i);
  }
  vb.AtTop = at_top;
  vb.AtBottom = at_bottom;
}

void SetLineLayout(bool wrap, bool line_numbers, bool position_row) {
  vw.Wrap = wrap;
  vw.NumberWidth = static_cast<int16_t>(line_numbers ? kLineNumberWidth : 0);
  vw.PositionRow = position_row;
  vw.TopLineRow = 0;
  if (wrap) vw.HorizontalOffset = 0;
  vw.HalfWidth = static_cast<uint16_t>(TextColumns() / 2);
}

int TextLeft() { return vw.Left + vw.NumberWidth; }
int TextColumns() { return std::max(1, vw.Width - vw.NumberWidth); }

void TopRowHolding(int64_t offset) {
  if (!vw.Wrap) return;
  const uint32_t length = static_cast<uint32_t>(LineTextLength());
  uint32_t at = static_cast<uint32_t>(std::clamp<int64_t>(offset, 0, length));
  if (const StyledText* text = StyledLine()) at = ShownOffset(*text, at);
  const int rows = LayOutLineRows();
  int row = 0;
  while (row + 1 < rows && row_breaks[static_cast<size_t>(row) + 1] <= at) ++row;
  vw.TopLineRow = row;
}

PageExtent MeasurePage() {
  // A filter's page was measured as it was drawn.
  if (shown_lines) return {TopOffset(), shown_page_end - 1, shown_page_end, vb.AtBottom};
  const int64_t base = vb.BufferOffset;
  const int64_t scan = base + vb.ScanPos;
  const int64_t line_start = base + vb.LineStart;
  const int64_t line_end = base + vb.LineEnd;
  const bool at_top = vb.AtTop;
  const bool at_bottom = vb.AtBottom;
  const uint32_t from = row_from;
  const uint32_t to = row_to;
  const Walk walk = WalkRows(0, 0);
  const PageExtent extent{vb.BufferOffset + vb.PageTop, walk.last_line, walk.last_line_end, walk.reaches_end};
  vb.ScanPos = static_cast<int32_t>(scan - vb.BufferOffset);
  vb.LineStart = static_cast<int32_t>(line_start - vb.BufferOffset);
  vb.LineEnd = static_cast<int32_t>(line_end - vb.BufferOffset);
  vb.AtTop = at_top;
  vb.AtBottom = at_bottom;
  row_from = from;
  row_to = to;
  return extent;
}

}  // namespace tomeloom
