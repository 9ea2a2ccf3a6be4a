// The two passes over a catalogue's bytes that cost the most, done a block of
// 64 bytes at a time where the processor has AVX2 (and byte by byte where it
// has not): passing over the book lines of a record to the next line that
// may be its end marker, and checking that the bytes are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tomeloom {

// Passes over whole lines of bytes[0..n), which begins a line: CR LF, LF and
// CR end one. Stops at the first line that begins with 0xFB or 0xE2 (the
// first byte of an end marker in code page 437 and in UTF-8) or holds a 0xFF
// (a colour escape when the line is shown), or at the start of the last line
// that is not known to end within the bytes: one without its line end, or one
// ended by a CR at the very end (an LF may follow it).
// Returns where it stopped; *ends gets the number of lines passed.
size_t SkimLines(const uint8_t* bytes, size_t n, uint64_t* ends);

// Of bytes[0..n), which begins at the start of a character, the length of the
// longest start of whole 64-byte blocks that is well-formed UTF-8 as far as
// it goes (a character cut short at its end counts as well-formed) and holds
// no 0x1A, which ends the text: at a fault the blocks stop before the one that
// shows it, which may be a block after the fault, and before the block that
// holds a 0x1A. 0 where there is no AVX2. The caller checks the rest byte by
// byte, from the start of the character that the length cuts. *high is set
// when any byte of the start is 0x80 or above.
size_t Utf8BlocksValid(const uint8_t* bytes, size_t n, bool* high);

// The same without AVX2, for the tests to hold the two alike.
size_t SkimLinesByByte(const uint8_t* bytes, size_t n, uint64_t* ends);
// Whether this processor has AVX2 (and the passes above use it).
bool SkimHasAvx2();

}  // namespace tomeloom
