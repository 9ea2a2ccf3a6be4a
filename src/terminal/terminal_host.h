// The console host that users run: the emulated screen in a real terminal,
// drawn with the terminal's own capabilities from its terminfo description.
#pragma once

#include "platform/console_host.h"

namespace tomeloom {

// The terminal is taken over at the first present or key wait, not before, so
// a program that ends before it draws leaves the terminal untouched.
const ConsoleHost& TerminalHost();

// How the host's own messages (no usable terminal, too small a terminal) name
// the program, "Tomeloom" unless set, and whether Esc and q end it at once
// (exit code 0) while the terminal is too small to show it, as a pager's
// do; Ctrl+C is then dropped, and otherwise ends it (255). Called before the
// terminal is taken.
void NameTerminalProgram(const char* name, bool esc_and_q_quit_when_small);

// The console is to follow the terminal's size, from min_columns x min_rows
// up: each new size of the terminal comes as a kResize event, and a smaller
// terminal shows the size message until it is enlarged. Called before the
// terminal is taken.
void FollowTerminalSize(int min_columns, int min_rows);

// The mouse's wheel is reported (kKeyWheelUp, kKeyWheelDown) where the
// terminal can; reporting is switched off whenever the terminal is given
// back. Called before the terminal is taken.
void ReportMouseWheel();

// The main screen is drawn on, and the last frame left there (less's -X):
// no alternate screen. Called before the terminal is taken.
void KeepMainScreen();

// The size a console should start at: the terminal's, within the range
// followed (80 x 25 when the size is not followed). False, with 80 x 25,
// when standard output is no terminal. The terminal is not taken.
bool FollowedTerminalSize(int* columns, int* rows);

// Whether the host writes and reads the terminal in UTF-8 (once started, or
// when it starts): the locale's character set is UTF-8, or no locale was
// chosen (the C locale) and C.UTF-8 is there.
bool TerminalWritesUtf8();

}  // namespace tomeloom
