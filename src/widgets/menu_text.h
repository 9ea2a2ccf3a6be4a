// The list menu's entries: MenuText, which the menu's callers fill and size.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace tomeloom {

constexpr uint8_t kMenuTextMax = 40;

// Entries 1 to size() - 1 (0 unused), each of at most kMenuTextMax bytes.
// Empty until a caller sizes it; PickFromList shows entries 1 to count and
// pads them with blanks, and leaves them so.
extern std::vector<ShortString> MenuText;

}  // namespace tomeloom
