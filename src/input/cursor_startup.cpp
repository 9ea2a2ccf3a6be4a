/*
 * Sets the cursor's shape, then its zero-based place, through the console.
 */
#include "input/cursor_startup.h"

#include "platform/console.h"

namespace tomeloom {

void InitCursorControl() {
  SetCursorShape(11, 13);
  SetCursorPosition(2, 2);
}

}  // namespace tomeloom
