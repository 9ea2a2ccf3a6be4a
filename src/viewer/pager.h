// tomeloom-view's keys beside the record viewer's: less's moves, counts,
// marks, help, v and quit (pager_help.h lists them all), search (/ ? n N),
// the filter (&), following (F), the commands of several files (:n :p :x
// :e), = (where the page is) and # (the other layout).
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
// a long search runs are dropped, and a new size is laid out at once. A new
// text searched backward starts at the page's last line, as in less.
//
// &TEXT shows only the lines that hold TEXT (viewer/line_filter.h), &!TEXT
// those that do not, & alone every line; the viewer's moves and the searches
// then go through the lines shown (SetShownLines).
#pragma once

#include <cstdint>
#include <string>

#include "viewer/text_search.h"
#include "viewer/viewer_screen.h"

namespace tomeloom {

// Where the pager starts, as less's +G, +N, +/text and +F say, and its case
// rule. Where it starts holds for the first file shown; the case rule for all.
struct PagerStart {
  bool at_end = false;
  bool follow = false;  // +F: following the end, as F does
  int64_t line = 1;    // the file's line at the top of the first page; past the end, its end
  std::string search;  // searched for from the file's start when not empty
  SearchCase search_case = SearchCase::kSmart;
  std::string name;  // what the position row and = call the file; empty for a pipe
  // Called at the key #: the other layout (plain or framed), laid out.
  void (*toggle_layout)() = nullptr;
  std::string edit_name;  // the file v opens in an editor; empty for standard input, which has none
  // Called when h's text is shown (help true) and when the file is again:
  // the screen names what it shows.
  void (*show_help_title)(bool help) = nullptr;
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
// F follows the end of the file: the page goes to the end, and what is
// added comes into view without a key (the terminal host wakes the key wait,
// platform/file_watch), until Ctrl+C or Esc; every other key typed meanwhile
// is dropped. A file cut short or replaced under its name is opened again by
// name and followed from its start. A pipe is read on as it comes; at its
// end the following stops and the page stays.
//
// Forgets any earlier search and gives the extension to pass to ViewFile,
// once for all the files shown in a run: the last search and the texts
// searched for go on from file to file.
const ViewerExtension* StartPager(void (*lay_out)() = nullptr, void (*file_opened)() = nullptr,
                                  const PagerStart& start = {});

// Several files, as less has them: :n the next, :p the one before, :x the
// first, :e NAME a new one (the name typed on the bottom row).
enum class FileCommand : uint8_t { kNext, kPrevious, kFirst, kExamine };

// Asked at :n, :p, :x and :e: true when the file the command names (name,
// for kExamine) has been made ready to be shown next, with *message (for
// that file's bottom row, such as the files passed over) possibly set; the
// viewer is then left, as by Esc. False, with *message to show on the
// bottom row, when there is no such file to show; the page stays. Without
// one, : is ignored.
using FileChanger = bool (*)(FileCommand command, const std::string& name, std::string* message);
void SetFileChanger(FileChanger change);

// The file v opens in an editor from now on (PagerStart's edit_name), as
// the file shown changes.
void SetEditName(const std::string& name);
// What the position row and = call the file from now on.
void SetShownName(const std::string& name);

// What the screen calls h's text while it is shown.
extern const char kPagerHelpTitle[];

// Whether the viewer that returned last was left for another file (and not
// by Esc or q); asked once, after each ViewFile.
bool PagerLeftForFile();

}  // namespace tomeloom
