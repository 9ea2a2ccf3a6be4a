// tomeloom-view's keys beside the record viewer's: the moves and quit that
// less users type (q j k space b g G), and search (/ ? n N).
//
// A search text is asked for on the screen's bottom row, the help line's, and
// the row is put back afterwards. A text without a capital letter matches
// regardless of case. A match's line becomes the page's top line, shifted
// sideways as far as needed to show the match, and every match on the screen
// is shown in reverse colours until the next search. Esc or Ctrl+C stops a
// long search, leaving the page as it was; Ctrl+C then does not end the
// program.
#pragma once

#include "viewer/viewer_screen.h"

namespace tomeloom {

// Forgets any earlier search and gives the extension to pass to ViewFile.
const ViewerExtension* StartPager();

}  // namespace tomeloom
