// The cursor's shape and place before anything is drawn.
#pragma once

namespace tomeloom {

// Start-up, last: scan lines 11 to 13, column 3, row 3 (1-based).
void InitCursorControl();

}  // namespace tomeloom
