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

#include "platform/types.h"

namespace tomeloom {

// The most rows a window can have: its bar row must lie on the screen.
constexpr int kMaxPageHeight = 24;

struct ViewerWindowState {
  int16_t Left;               // screen column of the window's first column
  int16_t TopRow;             // screen row of the window's first row
  int16_t Width;              // columns, 1 to 80
  int16_t Height;             // rows, also the lines of a page: 1 to kMaxPageHeight
  uint16_t Attribute;         // its low byte colours the text and the blanked rows
  uint8_t HalfWidth;          // Width / 2: the step of Ctrl-Left and Ctrl-Right
  uint16_t HorizontalOffset;  // leading bytes of every line the page skips; stops at 65535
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
};

// What take_key gives for a key it has acted on: the viewer ignores it, as it
// ignores Ctrl-Break's 0.
constexpr KeyCode kKeyTaken = 0;

// Shows the file named name (code page 437, or a host name as given on the
// command line; used whole) in columns left..right, rows top..bottom, text in
// attribute, and returns when the user presses Esc, after closing the file.
// The page and the bar stay on the screen. A window wider than 80 columns or
// higher than kMaxPageHeight rows is cut to that; an empty one (right < left
// or bottom < top) shows nothing and returns at once. A file that cannot be
// opened ends the program (FatalIoCheck).
void ViewFile(int16_t left, int16_t right, int16_t top, int16_t bottom, uint16_t attribute,
              const ShortString& name, const ViewerExtension* extension = nullptr);
void ViewFile(int16_t left, int16_t right, int16_t top, int16_t bottom, uint16_t attribute,
              std::string_view host_name, const ViewerExtension* extension = nullptr);

// The row text of the line LineStart..LineEnd: Width bytes from
// HorizontalOffset on, blank-filled, each TAB as one blank.
ShortString FormatLine();

// The bar for the current PageTop on the row below the window.
void DrawPositionBar();

// The bar and every row of the page from ScanPos, which the caller sets to
// PageTop; leaves ScanPos after the page's last line, AtTop and AtBottom as
// they were.
void RedrawPage();

}  // namespace tomeloom
