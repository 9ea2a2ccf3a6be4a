// ViewFile: a text file shown in a rectangle of the screen and moved through
// by line, page, sideways and to either end until Esc.
//
// Columns and rows are 1-based screen positions. The row below the window,
// same columns, holds the position bar. The viewer draws no frame and clears
// nothing outside the window and the bar; ColourEscape pairs in the file pass
// through to WriteAt.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "platform/types.h"
#include "viewer/viewer_buffer.h"

namespace tomeloom {

// The most rows a window can have: its bar row must lie on the screen.
constexpr int kMaxPageHeight = kMaxScreenRows - 1;
// A line number and a blank, as less -N shows them ("%6d ").
constexpr int kLineNumberWidth = 7;

struct ViewerWindowState {
  int16_t Left;               // screen column of the window's first column
  int16_t TopRow;             // screen row of the window's first row
  int16_t Width;              // columns, 1 to the screen's width
  int16_t Height;             // rows, also the lines of a page: 1 to kMaxPageHeight
  uint16_t Attribute;         // its low byte colours the text and the blanked rows
  uint16_t HalfWidth;         // Width / 2: the step of Ctrl-Left and Ctrl-Right
  uint16_t HorizontalOffset;  // leading columns of every line the page skips (bytes in code page 437); stops at 65535
  bool Wrap;                  // a long line goes on over the next rows; HorizontalOffset then stays 0
  int16_t NumberWidth;        // columns before the text holding line numbers (kLineNumberWidth), 0 without
  bool PositionRow;           // the row below the window shows the extension's position_row, not the bar
  int32_t TopLineRow;         // when wrapping: rows of the page's first line above the window
};
extern ViewerWindowState ViewerWindow;

// What a pager adds to the viewer; without one the viewer has only its own
// keys. Both calls are made while ViewFile runs, never after it returns.
struct ViewerExtension {
  // Sees every key first and gives the key the viewer is to act on (Esc
  // leaves), or kKeyTaken when it has acted on the key itself.
  KeyCode (*take_key)(KeyCode key);
  // Called after a row of the page is written, with that row's line in
  // LineStart..LineEnd of the ViewerBuffer; it may recolour the row's cells.
  void (*row_written)(int row);
  // Called once the file is open and its encoding chosen (the buffer's
  // Encoding), before the first page is drawn; may be null.
  void (*file_opened)() = nullptr;
  // Called once the first page is drawn, before the first key; gives a key
  // for the viewer to act on, as take_key does. May be null.
  KeyCode (*started)() = nullptr;
  // In UTF-8, rows show SGR colours and effects and backspace overstrike as
  // what they mean (ReadStyledText), and columns count only what is shown.
  bool reads_markup = false;
  // Draws the row below the window in place of the bar when the layout asks
  // for a position row (SetLineLayout); may be null.
  void (*position_row)() = nullptr;
  // The file's lines are counted in the background while it is shown
  // (viewer/line_index), for line numbers.
  bool counts_lines = false;
};

// What take_key gives for a key it has acted on: the viewer ignores it, as it
// ignores Ctrl-Break's 0.
constexpr KeyCode kKeyTaken = 0;

// Shows the file named name (code page 437, or a host name as given on the
// command line; used whole) in columns left..right, rows top..bottom, text in
// attribute, and returns when the user presses Esc, after closing the file.
// The page and the bar stay on the screen. A window that reaches past the
// screen's right edge, or whose bar row would lie below its last row, is cut
// to fit; an empty one (right < left or bottom < top, or none left after the
// cut) shows nothing and returns at once. The window in memory is
// BufferCapacity bytes for a page of up to 24 rows and grows with a higher
// one (WindowCapacityFor). A file that cannot be opened ends the program
// (FatalIoCheck). The text is read as encoding says (code page 437 unless
// told otherwise); by content, the choice is made once, from the bytes the
// file has when it is opened.
void ViewFile(int16_t left, int16_t right, int16_t top, int16_t bottom, uint16_t attribute,
              const ShortString& name, const ViewerExtension* extension = nullptr,
              EncodingChoice encoding = EncodingChoice::kCp437);
void ViewFile(int16_t left, int16_t right, int16_t top, int16_t bottom, uint16_t attribute,
              std::string_view host_name, const ViewerExtension* extension = nullptr,
              EncodingChoice encoding = EncodingChoice::kCp437);

// The bytes of file a window must hold for pages of this many rows: every key
// steps over at most 2 x height + 1 lines, all of which must fit in the half
// window that a refill keeps, so that every key costs the same in a file of
// any size.
constexpr int32_t WindowCapacityFor(int height) {
  const int32_t piece = kLineBreakLength + 2;
  const int32_t key_steps = (2 * height + 1) * piece;
  // A page up, and the look back for the start of its first line.
  const int32_t page_up = height * piece + kLineStartSearch + 1;
  const int32_t need = 2 * (key_steps > page_up ? key_steps : page_up) + 2;
  return need > BufferCapacity ? need : BufferCapacity;
}

// The functions below serve a pager's additions while ViewFile runs.

// The window moved to columns left..right, rows top..bottom (cut as ViewFile
// cuts it; an empty one is ignored), with the page's first line and the
// sideways offset kept: the window in memory is sized for the new height, the
// page and the bar are drawn there, and AtBottom tells again whether the page
// reaches the file's end. Nothing is cleared outside the new window and bar.
void MoveViewerWindow(int16_t left, int16_t right, int16_t top, int16_t bottom);

// The file is measured again, after it may have grown. The page is drawn
// again when it reached the end before, so what was added comes into view,
// and the bar in any case, as the file's size moves its marker.
void FollowFileGrowth();

// The page at the file's end, as large as the file is now, as Ctrl+PgDn
// shows it.
void ShowFileEnd();

// count single-line moves, down when positive and up when negative, each as
// Down or Up makes it; they stop at the file's end or start.
void StepLines(int count);

// count lines down (positive) or up, as that many StepLines do: the page
// stops with the file's last line on its last row, or at the file's start.
// A count of a page or more moves at once and draws the page once.
void MoveLines(int64_t count);

// The row of the line LineStart..LineEnd, as Width cells by the row rule of
// the file's encoding (ViewerBuffer.Encoding), blank-filled. Code page 437:
// Width bytes from HorizontalOffset on, each TAB as one blank. UTF-8: the
// display columns from HorizontalOffset on, of the shown text where the
// extension reads markup. offsets[i] is where the byte that
// cells[i] shows lies, from LineStart; both hold Width. Returns how many cells
// show the line (the blanks after them not counted).
int LineCells(Cell* cells, uint32_t* offsets);

// The columns of the line LineStart..LineEnd: its text's bytes in code page
// 437, its display columns in UTF-8 (as LineCells shows them); and the column at which the byte at
// `offset` from LineStart stands.
int64_t LineColumns();
int64_t LineColumnAt(int64_t offset);

// The lines a pager's filter shows; every move and the page pass over the
// others. Offsets are the file's: a line's start (after an LF, or 0), not a
// piece's.
constexpr int64_t kNoShownLine = -1;       // none is shown up to the file's end (or start)
constexpr int64_t kShownLinesStopped = -2;  // the scan for one was stopped (Esc)
struct ShownLines {
  // The first shown line that starts at or after line_start.
  int64_t (*next)(int64_t line_start);
  // The last shown line that starts before line_start, *text_end set to the
  // end of its text.
  int64_t (*previous)(int64_t line_start, int64_t* text_end);
  bool none = false;  // no line at all is shown: the page is blank
};

// While lines is set, the page shows those lines only and is drawn whole at
// every move, its first line at PageTop (a shown line); null shows every line.
void SetShownLines(const ShownLines* lines);

// With lines set: a page drawn that ends the lines shown with rows to spare
// takes the shown lines before it that fit, as the end's page does.
void ShowWholeLastPage();

// Whether the page from PageTop (and TopLineRow) reaches the end of the
// file: sets AtBottom, leaves ScanPos at PageTop and AtTop as it was.
void MarkPageEnd();

// The file offset just after the line on the page's last row.
int64_t PageEndOffset();

// The bar for the current PageTop on the row below the window (or the
// extension's position row).
void DrawPositionBar();

// How lines are laid out from the next drawing on: wrapped over rows
// (Right and Left then do nothing) or chopped at the window's edge as the
// record viewer shows them; with line numbers (kLineNumberWidth columns
// before the text, on a line's first row; a number of more digits widens
// the column from then on); the row below the window as the extension's position row. The
// page's first line stays, from its first row. ViewFile starts every file
// chopped, without numbers and with the bar.
void SetLineLayout(bool wrap, bool line_numbers, bool position_row);

// The window's first column of text and its columns of text: after the line
// numbers.
int TextLeft();
int TextColumns();

// Wrapping: the page's top row becomes the row of the line LineStart..LineEnd
// (the page's first) that shows the byte at offset from LineStart.
void TopRowHolding(int64_t offset);

// What the page shows, as file offsets: where its first line begins, where
// the line of its last row of text begins (with a filter: a byte of it) and
// ends (-1 for an empty file), and whether it shows the file's end. Changes
// nothing.
struct PageExtent {
  int64_t top;
  int64_t last_line;
  int64_t last_line_end;
  bool reaches_end;
};
PageExtent MeasurePage();

// The bar and every row of the page from ScanPos, which the caller sets to
// PageTop; leaves ScanPos after the page's last line, AtTop and AtBottom as
// they were.
void RedrawPage();

}  // namespace tomeloom
