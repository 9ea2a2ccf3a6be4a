// Keys from the terminal: its input read in whole chunks and decoded by one
// KeyDecoder, which knows the terminal description's key strings and the
// common sequences besides.
#pragma once

#include "terminal/key_decoder.h"

namespace tomeloom {

// Teaches the decoder the terminal's keys (the description must be loaded),
// sets the escape delay (ESCDELAY from the environment, else 25 ms), and
// throws away what was typed before. utf8: the input's encoding.
void StartInput(bool utf8);

enum class InputResult {
  kKeys,     // keys (or nothing complete yet) went to the sink
  kTimeout,  // nothing came within the wait
  kWoken,    // a signal was noted
  kLost,     // the terminal has gone
  kOther,    // other_fd, second_fd or third_fd is ready, and the terminal had nothing
};

// Waits up to wait_ms (-1: no limit, unless a sequence is open, when it waits
// the escape delay at most) for input, a wakeup or other_fd, second_fd or third_fd
// (none when negative) to become readable, and decodes what came.
InputResult ReadInput(int wait_ms, KeyDecoder::KeySink take, void* context, int other_fd = -1,
                      int second_fd = -1, int third_fd = -1);

}  // namespace tomeloom
