// The program's entry point and main loop.
#pragma once

#include <cstdint>

namespace tomeloom {

struct DriverState {
  bool QuitRequested;     // Esc or "Quit" in the main menu: the loop ends this pass
  bool RecordShown;       // a record has been viewed; saving is allowed; never cleared
  uint16_t MainChoice;    // the main menu's result of this pass (0 for Esc)
  uint32_t AuthorChoice;  // the author menu's last result: 0 for Esc or none yet, else an entry
  uint32_t AuthorCursor;  // the entry the author menu highlights when it opens
};
extern DriverState Driver;

// The row-1 banner of the title screen.
extern const char kBanner[];

// Rows 2-24 shaded, the banner on row 1, a help line on row 25.
void ShowTitleScreen();

// Checks sf.txt (or the indexed catalogue's file, when one is in use), paints
// the title screen, runs the main loop and shuts down. Ends by returning
// (exit code 0) or by ProgramEnded.
void RunDriver();

}  // namespace tomeloom
