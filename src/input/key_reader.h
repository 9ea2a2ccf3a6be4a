// The viewer's key source: whole BIOS KeyCodes.
#pragma once

#include "platform/types.h"

namespace tomeloom {

// Start-up: throws away the keys typed so far.
void InitKeyboardReader();

// Waits for the next key and returns its KeyCode unchanged (0 for Ctrl-Break).
KeyCode ReadKeyCode();

}  // namespace tomeloom
