// Checking that bytes are UTF-8 a block of 64 at a time, where the processor
// has AVX2: the fast part of every such check (the viewer's choice of mode,
// the index of a catalogue of one's own).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tomeloom {

// Of bytes[0..n), which begins at the start of a character, the length of the
// longest start of whole 64-byte blocks that is well-formed UTF-8 as far as
// it goes (a character cut short at its end counts as well-formed) and, where
// stop is a byte (0-255), holds no byte stop: at a fault the blocks stop
// before the one that shows it, which may be a block after the fault, and
// before the block that holds a stop. 0 where there is no AVX2. The caller
// checks the rest byte by byte, from the start of the character that the
// length cuts. *high is set when any byte of the start is 0x80 or above.
size_t ValidUtf8Blocks(const uint8_t* bytes, size_t n, int stop, bool* high);

// Whether this processor has AVX2.
bool HasAvx2();

}  // namespace tomeloom
