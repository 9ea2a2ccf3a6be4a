/*
 * Polls before each discarding read, so that emptying the queue never waits.
 */
#include "input/key_reader.h"

#include "platform/console.h"

namespace tomeloom {

void InitKeyboardReader() {
  while (BiosKeyAvailable()) BiosReadKey();
}

KeyCode ReadKeyCode() { return BiosReadKey(); }

}  // namespace tomeloom
