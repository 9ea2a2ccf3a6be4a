// The frame around a shown record, and keeping the last record under a name.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace tomeloom {

// Draws the frame with MenuText[entry] as title and the viewer's help line,
// then shows "$tmp.txt" until Esc.
void ShowRecord(uint16_t entry);

// Asks for a name and renames "$tmp.txt" to it; shows "Error" on failure.
void SaveLastSelection();

}  // namespace tomeloom
