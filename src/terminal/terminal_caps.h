// What the terminal can do, from its terminfo description: the one place that
// talks to the terminal library. Strings are kept as terminfo gives them, so
// every byte written to the terminal comes from its own description.
#pragma once

#include <string>

namespace tomeloom {

// Capabilities with parameters, which the output expands per use.
enum class TerminalParam {
  kCup,    // cursor to row, column
  kCsr,    // scroll region top, bottom
  kHpa,    // cursor to column
  kVpa,    // cursor to row
  kCuu,    // cursor up n
  kCud,    // cursor down n
  kCuf,    // cursor right n
  kCub,    // cursor left n
  kIndn,   // scroll up n
  kRin,    // scroll down n
  kIl,     // insert n lines
  kDl,     // delete n lines
  kEch,    // erase n characters
  kRep,    // the character p1, p2 times (ASCII only)
  kSetaf,  // foreground colour
  kSetab,  // background colour
  kCount
};

// The capabilities without parameters, ready to write (empty when the
// description lacks one), and the flags and numbers the output needs.
struct TerminalCaps {
  std::string clear, el, cr, cud1, cuu1, cub1, cuf1, ind, ri, il1, dl1;
  std::string sgr0, bold, blink, rev, dim, sitm, smul, smxx;
  std::string civis, cnorm, smcup, rmcup, smkx, rmkx, smam, rmam, bel;
  // Mouse reporting on and off, in xterm's SGR form where the terminal has
  // it (empty when the description knows no mouse).
  std::string mouse_on, mouse_off;
  bool has[static_cast<int>(TerminalParam::kCount)] = {};
  bool bce = false;   // erasing fills with the current background (never inside tmux or screen)
  bool am = false;    // writing the last column wraps
  bool xenl = false;  // ... only at the next character
  bool msgr = false;  // the cursor may move with attributes on
  int max_colours = 0;
  int colour_pairs = 0;
  int ncv = 0;       // attributes that colours cancel (terminfo's bits: 2 underline, 16 dim, 32768 italic)
  bool rgb = false;  // 24-bit colours are shown: the description's RGB or Tc, or COLORTERM
  // The size the description gives, for a terminal that cannot tell its own.
  int default_columns = 80;
  int default_rows = 24;
  // Not the description's: the last frame stays on the screen when the
  // terminal is given back, as less -X leaves it (smcup and rmcup then empty).
  bool keep_last_frame = false;
};

// Reads the description of term (TERM), else of the first of
// xterm-256color, xterm, vt100 that the database has; the name used goes to
// *used. False with *failure set (the line for the user, naming the program)
// when none can be used, or when the description cannot place the cursor.
bool LoadTerminalCaps(const char* term, const std::string& program, TerminalCaps* caps, std::string* used,
                      std::string* failure);

// Appends the expansion of a capability with parameters; nothing when the
// description lacks it.
void AppendTerminalParam(std::string* out, TerminalParam which, int p1, int p2 = 0);
// The same always through tparm and tputs: what AppendTerminalParam must equal.
void AppendTerminalParamByTparm(std::string* out, TerminalParam which, int p1, int p2 = 0);

// The string of a key capability (terminfo name such as "kcuu1" or the
// extended "kUP5"), or nullptr when the description has none.
const char* TerminalKeyString(const char* name);

}  // namespace tomeloom
