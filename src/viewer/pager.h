// tomeloom-view's keys beside the record viewer's: less's moves, counts,
// marks, help, v and quit (pager_help.h lists them all), search (/ ? n N),
// = (where the page is) and # (the other layout).
//
// A count is the digits typed before a key, shown nowhere, as less takes it:
// N lines for the line and page keys, a new half page for d and u, line N
// for g and G, N per cent of the file's bytes for % and p. Marks are file
// offsets of a page's top line. h shows the keys' help as a text in the
// same viewer, and q or Esc there comes back to the file where it was. v
// runs the editor (editor_command.h) on the terminal lent to it, as Ctrl+Z
// lends it, and reads the file again by its name afterwards.
//
// In a layout with a position row (SetLineLayout) the row below the window
// says where the page is, as less's prompt does: the file's name, the lines
// shown (by the file's line numbers, viewer/line_index), the per cent of the
// file that lies above the page's end, (END) there, and h for help.
//
// A search text is asked for on the screen's bottom row, the help line's, and
// the row is put back afterwards; Up and Down there recall the texts of
// earlier searches. A text that holds a metacharacter is a regular expression
// (viewer/regex_search.h), any other is found as it is. A text without a
// capital letter matches regardless of case. A match's line becomes the
// page's top line, shifted sideways as far as needed to show the match, and
// every match on the screen is shown in reverse colours until the next
// search. Esc or Ctrl+C stops a long search, leaving the page as it was;
// Ctrl+C otherwise does nothing: it never ends the program. Keys typed while
// a long search runs are dropped, and a new size is laid out at once.
#pragma once

#include <cstdint>
#include <string>

#include "viewer/text_search.h"
#include "viewer/viewer_screen.h"

namespace tomeloom {

// Where the pager starts, as less's +G, +N and +/text say, and its case rule.
struct PagerStart {
  bool at_end = false;
  int64_t line = 1;    // the file's line at the top of the first page; past the end, its end
  std::string search;  // searched for from the file's start when not empty
  SearchCase search_case = SearchCase::kSmart;
  std::string name;  // what the position row and = call the file; empty for a pipe
  // Called at the key #: the other layout (plain or framed), laid out.
  void (*toggle_layout)() = nullptr;
  std::string edit_name;  // the file v opens in an editor; empty for standard input, which has none
};

// What the pager also acts on, as a terminal gives it: a new size of the
// screen (kKeyResize) calls lay_out, which draws the screen around the viewer
// at the new size and moves the viewer's window into it (MoveViewerWindow);
// without one the window stays, cut to the screen. The input having grown
// (kKeyInputGrew) shows what came where the page reached the end. The
// mouse's wheel moves three lines a notch. The bottom row is the screen's
// last, whatever its size. file_opened, when given, is called once the file
// is open and its encoding chosen, before the first page is drawn.
//
// In a UTF-8 file the text is typed as characters of any script and searched
// for with Unicode's case folding (smart case: exact once it holds a capital).
//
// Forgets any earlier search and gives the extension to pass to ViewFile.
const ViewerExtension* StartPager(void (*lay_out)() = nullptr, void (*file_opened)() = nullptr,
                                  const PagerStart& start = {});

}  // namespace tomeloom
