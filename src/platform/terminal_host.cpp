#include "platform/terminal_host.h"

// The emulated 80 x 25 console on a real terminal, through ncursesw.
//
// Drawing: the host keeps the cells last presented (wanted) and the cells
// stdscr holds (drawn); present() writes only the cells that differ and
// refreshes, and ncurses' own scroll detection turns a shifted region into a
// scroll of the terminal. The console sits at the top left; anything beyond it
// is blank in light grey on black. A terminal of 24 rows, the usual default,
// shows the console's rows 2 to 25: row 1 holds only the banner, or nothing.
// A terminal smaller than 80 x 24 shows a message instead until it is
// enlarged; keys typed meanwhile are kept and handed over afterwards, but
// Ctrl+C (and where the program says so, Esc and q) ends the run at once.
//
// Keys: ncurses matches the sequences its terminal description knows; the
// Ctrl and Alt forms the program needs are added from the extended names and,
// where the description lacks them, from a fallback list, so they arrive the
// same under every TERM. What is left (ESC and what follows it) goes to the
// KeyDecoder. Ctrl+C is a byte in raw mode and becomes Ctrl-Break; Ctrl+Z
// and Ctrl+S are plain keys too. Alt+key arrives as ESC and the key: xterm
// sends that only with metaSendsEscape, and by default an 8-bit character
// (Alt+X as U+00F8), which is taken as the character it is.
//
// Ending: every signal that would end the process only sets a flag
// (platform/signals), which the next key read or poll turns into an orderly
// end (exit code 128 + the signal); the console unwinds and main gives the
// terminal back. Faults restore the terminal with async-signal-safe writes
// and die as they would have. SIGTSTP from outside is left to ncurses, which
// gives the terminal back, stops, and repaints on SIGCONT. Nothing is redrawn
// inside a signal handler.
//
// Sound: the console's tones cannot be played on a terminal, so they are
// silent and take no time; the bell is the terminal's own (terminfo bel).

#include <curses.h>
#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <iterator>
#include <string>

#include "platform/ascii_glyphs.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/keys.h"
#include "platform/program_ended.h"
#include "platform/signals.h"

namespace tomeloom {
namespace {

// Code page 437 to Unicode is kCp437ToUnicode (platform/cp437.h); ASCII
// stand-ins replace it where no UTF-8 locale can be had.

// Attribute to colour pair, filled at start for the terminal's colours.
struct CellStyle {
  short pair;
  attr_t attributes;
};
CellStyle cell_styles[256];

// The colours of each pair; a pair is made the first time a cell needs it. A
// screen uses a handful of the 128, and making them all would cost the start
// a tenth of a millisecond.
struct PairColours {
  short fg, bg;
  bool made;
};
PairColours pair_colours[1 + 16 * 8];

// Curses key to KeyCode: the fixed keys here, the function keys by number
// (CursesKey), and the keys bound at start (bound_keys).
struct CursesKeyCode {
  int curses;
  KeyCode key;
};
const CursesKeyCode kCursesKeys[] = {
    {KEY_UP, kKeyUp},       {KEY_DOWN, kKeyDown},     {KEY_LEFT, kKeyLeft},
    {KEY_RIGHT, kKeyRight}, {KEY_HOME, kKeyHome},     {KEY_END, kKeyEnd},
    {KEY_PPAGE, kKeyPgUp},  {KEY_NPAGE, kKeyPgDn},    {KEY_IC, kKeyIns},
    {KEY_DC, kKeyDel},      {KEY_BACKSPACE, kKeyBackspace}, {KEY_ENTER, kKeyEnter},
    {KEY_BTAB, 0x0F00},     // Shift+Tab
    // The keypad's corners, and VT220 Find and Select where Home and End sit.
    {KEY_A1, kKeyHome},     {KEY_A3, kKeyPgUp},       {KEY_C1, kKeyEnd},
    {KEY_C3, kKeyPgDn},     {KEY_B2, 0x4C00},         {KEY_FIND, kKeyHome},
    {KEY_SELECT, kKeyEnd},
    // The PC gives Shift+arrow and the like as the plain key.
    {KEY_SR, kKeyUp},       {KEY_SF, kKeyDown},       {KEY_SLEFT, kKeyLeft},
    {KEY_SRIGHT, kKeyRight}, {KEY_SHOME, kKeyHome},   {KEY_SEND, kKeyEnd},
    {KEY_SPREVIOUS, kKeyPgUp}, {KEY_SNEXT, kKeyPgDn}, {KEY_SIC, kKeyIns},
    {KEY_SDC, kKeyDel},
};

// Extended key names (xterm's modified keys): 3 is Alt, 5 is Ctrl. Their
// codes differ from one description to the next, so they are looked up.
struct ExtendedName {
  const char* base;
  PcKey key;
};
const ExtendedName kExtendedNames[] = {
    {"kUP", PcKey::kUp},     {"kDN", PcKey::kDown},   {"kLFT", PcKey::kLeft},
    {"kRIT", PcKey::kRight}, {"kHOM", PcKey::kHome},  {"kEND", PcKey::kEnd},
    {"kPRV", PcKey::kPgUp},  {"kNXT", PcKey::kPgDn},  {"kIC", PcKey::kIns},
    {"kDC", PcKey::kDel},
};

// Sequences that terminals send for the keys the program needs, bound where
// the description has nothing for them (screen-256color lacks the Ctrl keys,
// xterm-256color inside tmux lacks tmux's Home and End, and so on).
struct Sequence {
  const char* bytes;
  KeyCode key;
};
const Sequence kFallbackSequences[] = {
    {"\x1b[A", kKeyUp},          {"\x1bOA", kKeyUp},
    {"\x1b[B", kKeyDown},        {"\x1bOB", kKeyDown},
    {"\x1b[C", kKeyRight},       {"\x1bOC", kKeyRight},
    {"\x1b[D", kKeyLeft},        {"\x1bOD", kKeyLeft},
    {"\x1b[H", kKeyHome},        {"\x1bOH", kKeyHome},
    {"\x1b[1~", kKeyHome},       {"\x1b[7~", kKeyHome},
    {"\x1b[F", kKeyEnd},         {"\x1bOF", kKeyEnd},
    {"\x1b[4~", kKeyEnd},        {"\x1b[8~", kKeyEnd},
    {"\x1b[5~", kKeyPgUp},       {"\x1b[6~", kKeyPgDn},
    {"\x1b[2~", kKeyIns},        {"\x1b[3~", kKeyDel},
    {"\x1b[5;5~", kKeyCtrlPgUp}, {"\x1b[6;5~", kKeyCtrlPgDn},
    {"\x1b[1;5D", kKeyCtrlLeft}, {"\x1b[1;5C", kKeyCtrlRight},
    {"\x1b[5^", kKeyCtrlPgUp},   {"\x1b[6^", kKeyCtrlPgDn},  // rxvt
    {"\x1bOd", kKeyCtrlLeft},    {"\x1bOc", kKeyCtrlRight},  // rxvt
    {"\x1b[1;5H", 0x7700},       {"\x1b[1;5F", 0x7500},      // Ctrl+Home, Ctrl+End
    {"\x1b[1;5A", 0x8D00},       {"\x1b[1;5B", 0x9100},      // Ctrl+Up, Ctrl+Down
    {"\x1bOP", kKeyF1},          {"\x1bOQ", kKeyF2},
    {"\x1bOR", kKeyF3},          {"\x1bOS", kKeyF4},
    {"\x1b[15~", kKeyF5},
    {"\x1b[[A", kKeyF1},         {"\x1b[[B", kKeyF2},        // Linux console
    {"\x1b[[C", kKeyF3},         {"\x1b[[D", kKeyF4},
    {"\x1b[[E", kKeyF5},
    {"\x1b[11~", kKeyF1},        {"\x1b[12~", kKeyF2},       // VT220, PuTTY
    {"\x1b[13~", kKeyF3},        {"\x1b[14~", kKeyF4},
    {"\x1b[1;3P", kKeyAltF1},
};

// Key codes of our own for define_key, clear of ncurses' (which give the
// extended names codes from about 512 up).
constexpr int kPrivateKeyBase = 0x1000;

// Terminals to try when TERM is unset or unknown here.
const char* const kFallbackTerminals[] = {"xterm-256color", "xterm", "vt100"};

// Exit code when no terminal can be used: the run never started.
constexpr int kNoTerminalExitCode = 126;
// A blocked key read wakes this often to look at the signal flag, which a
// signal arriving just before the read would otherwise leave unseen.
constexpr int kWakeMs = 250;
constexpr int kNeededColumns = kScreenColumns;
// One row short of the console: its first row is then left out.
constexpr int kNeededRows = kScreenRows - 1;
constexpr int kBreakExitCode = 255;

struct BoundKey {
  int curses;
  KeyCode key;
};

// How the host's own messages name the program, and whether Esc and q end
// it while the terminal is too small (NameTerminalProgram).
std::string program_name = "Tomeloom";
bool esc_quits_when_small = false;

bool started = false;
bool start_failed = false;
bool left = false;
std::string failure_line;
SCREEN* screen = nullptr;
bool ascii_glyphs = false;
int colours = 0;  // 16, 8, or 0 for a monochrome terminal
constexpr size_t kMaxBoundKeys = 2 * std::size(kExtendedNames) + std::size(kFallbackSequences);
BoundKey bound_keys[kMaxBoundKeys];
int bound_count = 0;
int private_count = 0;

uint16_t wanted[kScreenCells];
int wanted_column = 0;
int wanted_row = 0;
bool wanted_cursor = false;
bool have_view = false;
uint16_t drawn[kScreenCells];
bool drawn_valid = false;
int cursor_shown = -1;  // what curs_set last asked for; -1 before the first
bool too_small = false;
int top_row = 0;  // the console's first row shown: 1 on a terminal of 24 rows
bool tone_on = false;

KeyDecoder decoder;
std::deque<HostEvent> queued;

// For the last-resort restore: the terminal's modes from before we changed
// them, and what endwin would send.
struct termios saved_termios;
char restore_bytes[256];
size_t restore_length = 0;

// Appends a capability string without its "$<n>" padding, which only
// tputs understands.
void AppendCapability(const char* name) {
  const char* text = tigetstr(name);
  if (text == nullptr || text == reinterpret_cast<char*>(-1)) return;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = strchr(p, '>');
      if (close != nullptr) {
        p = close;
        continue;
      }
    }
    if (restore_length < sizeof restore_bytes) restore_bytes[restore_length++] = *p;
  }
}

void PrepareRestore() {
  restore_length = 0;
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("rmkx");
  AppendCapability("rmcup");
  ArmLastResortRestore(restore_bytes, restore_length, saved_termios);
}

void RestoreAtExit() {
  if (started && !left && !isendwin()) endwin();
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0);
}

// Only the character type matters to the screen; loading the user's whole
// locale would cost the start more than a fifth of a millisecond.
void ChooseLocale() {
  setlocale(LC_CTYPE, "");
  if (LocaleIsUtf8()) return;
  // The glyphs need a UTF-8 character type whatever the user's language.
  for (const char* name : {"C.UTF-8", "C.utf8"}) {
    if (setlocale(LC_CTYPE, name) != nullptr && LocaleIsUtf8()) return;
  }
  setlocale(LC_CTYPE, "");
  ascii_glyphs = true;
}

SCREEN* OpenTerminal() {
  const char* term = getenv("TERM");
  if (term != nullptr && *term != '\0') {
    SCREEN* opened = newterm(term, stdout, stdin);
    if (opened != nullptr) return opened;
  }
  for (const char* fallback : kFallbackTerminals) {
    SCREEN* opened = newterm(fallback, stdout, stdin);
    if (opened != nullptr) return opened;
  }
  if (term == nullptr || *term == '\0') {
    failure_line = program_name +
                   " cannot use this terminal: TERM is not set, and the terminal database has none of "
                   "xterm-256color, xterm, vt100.";
  } else {
    failure_line = program_name + " cannot use this terminal: TERM=" + term +
                   " is not in the terminal database, nor are xterm-256color, xterm, vt100.";
  }
  return nullptr;
}

// CGA colour numbers (bit 0 blue, bit 2 red) to ANSI ones (bit 0 red).
constexpr short AnsiColour(int cga) {
  return static_cast<short>((cga & 0x0A) | ((cga & 1) << 2) | ((cga & 4) >> 2));
}

void SetUpColours() {
  colours = 0;
  if (has_colors() && start_color() == OK) {
    // The PC screen has a black background of its own: the terminal's
    // default colours must never show through.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    if (COLORS >= 16 && COLOR_PAIRS >= 1 + 16 * 8) {
      colours = 16;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      colours = 8;
    }
  }
  for (PairColours& pair : pair_colours) pair = PairColours{0, 0, true};
  if (colours == 16) {
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 16; ++fg) {
        pair_colours[1 + bg * 16 + fg] = PairColours{static_cast<short>(fg), static_cast<short>(bg), false};
      }
    }
  } else if (colours == 8) {
    // bg * 8 + (fg ^ 7) fills 0 to 63 exactly, and pair 0 (fixed) is the
    // light grey on black that it must be.
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 8; ++fg) {
        short pair = static_cast<short>(bg * 8 + (fg ^ 7));
        if (pair != 0) pair_colours[pair] = PairColours{static_cast<short>(fg), static_cast<short>(bg), false};
      }
    }
  }
  for (int attribute = 0; attribute < 256; ++attribute) {
    const int fg = attribute & 0x0F;
    const int bg = (attribute >> 4) & 0x07;
    CellStyle& style = cell_styles[attribute];
    style.attributes = (attribute & 0x80) ? A_BLINK : A_NORMAL;
    if (colours == 16) {
      style.pair = static_cast<short>(1 + AnsiColour(bg) * 16 + AnsiColour(fg));
    } else if (colours == 8) {
      style.pair = static_cast<short>(AnsiColour(bg) * 8 + (AnsiColour(fg & 7) ^ 7));
      if (fg & 8) style.attributes |= A_BOLD;
    } else {
      style.pair = 0;
      if (bg != 0) style.attributes |= A_REVERSE;
      if (fg & 8) style.attributes |= A_BOLD;
    }
  }
}

void Bind(int curses, KeyCode key) {
  if (bound_count < static_cast<int>(kMaxBoundKeys)) {
    bound_keys[bound_count++] = BoundKey{curses, key};
  }
}

void BindPrivate(const char* bytes, KeyCode key) {
  int code = kPrivateKeyBase + private_count;
  if (define_key(bytes, code) == OK) {
    ++private_count;
    Bind(code, key);
  }
}

// The PC key of a key code from get_wch; 0 for one without a PC key.
KeyCode CursesKey(int code) {
  for (const CursesKeyCode& entry : kCursesKeys) {
    if (entry.curses == code) return entry.key;
  }
  if (code >= KEY_F(1) && code <= KEY_F(63)) {
    // xterm numbers them in dozens: plain, Shift, Ctrl, Ctrl+Shift, Alt, Alt+Shift.
    const int n = code - KEY_F0 - 1;
    const PcKey key = static_cast<PcKey>(static_cast<int>(PcKey::kF1) + n % 12);
    static constexpr int kDozenModifiers[] = {0, kModShift, kModCtrl, kModCtrl, kModAlt, kModAlt};
    return ModifiedKey(key, kDozenModifiers[n / 12]);
  }
  for (int i = 0; i < bound_count; ++i) {
    if (bound_keys[i].curses == code) return bound_keys[i].key;
  }
  return 0;
}

void BindKeys() {
  bound_count = 0;
  private_count = 0;
  for (const ExtendedName& name : kExtendedNames) {
    for (int modifiers : {kModAlt, kModCtrl}) {
      std::string capability = std::string(name.base) + (modifiers == kModAlt ? "3" : "5");
      const char* bytes = tigetstr(capability.c_str());
      if (bytes == nullptr || bytes == reinterpret_cast<char*>(-1) || *bytes == '\0') continue;
      const KeyCode key = ModifiedKey(name.key, modifiers);
      const int code = key_defined(bytes);
      if (code > 0) {
        Bind(code, key);
      } else if (code == 0) {
        BindPrivate(bytes, key);
      }
    }
  }
  for (const Sequence& sequence : kFallbackSequences) {
    // Also where the description names a key we have no PC meaning for
    // (putty's description calls ESC O P the keypad's Num Lock): define_key
    // replaces that binding.
    const int code = key_defined(sequence.bytes);
    if (code == 0 || (code > 0 && CursesKey(code) == 0)) BindPrivate(sequence.bytes, sequence.key);
  }
  // A control character is a key of its own on the PC (Ctrl+Z, Backspace),
  // never a terminal's function key (linux binds Ctrl+Z to "suspend").
  for (int byte = 1; byte < 0x80; byte = byte == 0x1F ? 0x7F : byte + 1) {
    const char bytes[2] = {static_cast<char>(byte), '\0'};
    if (byte != 0x1B && key_defined(bytes) > 0) define_key(bytes, 0);
  }
}

bool TerminalTooSmall() { return LINES < kNeededRows || COLS < kNeededColumns; }

int FirstRowShown() { return LINES >= kScreenRows ? 0 : kScreenRows - kNeededRows; }

void ShowCursor(int visibility) {
  if (cursor_shown != visibility) {
    curs_set(visibility);
    cursor_shown = visibility;
  }
}

// Wrapped at word boundaries, so the sizes stay readable on a narrow terminal.
void ShowSizeMessage() {
  char text[200];
  snprintf(text, sizeof text,
           "%s needs a terminal of at least %d x %d; this one is %d x %d. "
           "Please enlarge it, or press %s to quit.",
           program_name.c_str(), kNeededColumns, kNeededRows, COLS, LINES,
           esc_quits_when_small ? "Esc" : "Ctrl+C");
  werase(stdscr);
  ShowCursor(0);
  leaveok(stdscr, TRUE);
  int row = 0;
  int column = 0;
  for (const char* word = text; *word != '\0' && row < LINES;) {
    while (*word == ' ') ++word;
    int length = 0;
    while (word[length] != '\0' && word[length] != ' ') ++length;
    if (length == 0) break;
    if (column > 0 && column + 1 + length > COLS) {
      ++row;
      column = 0;
    } else if (column > 0) {
      ++column;
    }
    if (row >= LINES) break;
    int room = COLS - column;
    mvwaddnstr(stdscr, row, column, word, length < room ? length : room);
    column += length;
    word += length;
  }
  drawn_valid = false;
  wrefresh(stdscr);
}

void SetGlyph(cchar_t* glyph, uint16_t cell) {
  const uint8_t character = cell & 0xFF;
  const CellStyle& style = cell_styles[cell >> 8];
  PairColours& colour = pair_colours[style.pair];
  if (!colour.made) {
    init_pair(style.pair, colour.fg, colour.bg);
    colour.made = true;
  }
  wchar_t text[2] = {ascii_glyphs ? static_cast<wchar_t>(AsciiGlyph(character))
                                  : static_cast<wchar_t>(kCp437ToUnicode[character]),
                     L'\0'};
  setcchar(glyph, text, style.attributes, style.pair, nullptr);
}

// The cells of row from column on, stored as one run: no cursor movement per
// cell, and the bottom-right cell is stored like any other.
void PutRun(int row, int column, int count) {
  cchar_t glyphs[kScreenColumns];
  const uint16_t* cells = &wanted[row * kScreenColumns + column];
  for (int i = 0; i < count; ++i) SetGlyph(&glyphs[i], cells[i]);
  mvwadd_wchnstr(stdscr, row - top_row, column, glyphs, count);
}

bool SameRow(const uint16_t* a, int row_a, const uint16_t* b, int row_b) {
  return memcmp(a + row_a * kScreenColumns, b + row_b * kScreenColumns, kScreenColumns * sizeof a[0]) == 0;
}

// When a block of the console's rows moved up or down (the viewer's line
// step, a teletype scroll), the same rows are moved inside stdscr, so that
// only the rows that came in are stored cell by cell. The terminal gets the
// same bytes either way: ncurses finds moved rows by itself and scrolls them.
void ShiftMovedRows() {
  constexpr int kMaxShift = 3;
  int best_gain = 1;  // a move must spare at least two rows
  int best_shift = 0;
  int best_first = 0;
  int best_last = 0;
  for (int shift = -kMaxShift; shift <= kMaxShift; ++shift) {
    if (shift == 0) continue;
    int first = -1;
    int gain = 0;
    for (int row = top_row; row <= kScreenRows; ++row) {
      const int from = row + shift;
      if (row < kScreenRows && from >= top_row && from < kScreenRows && SameRow(wanted, row, drawn, from)) {
        if (first < 0) {
          first = row;
          gain = 0;
        }
        if (!SameRow(wanted, row, drawn, row)) ++gain;
        continue;
      }
      if (first >= 0 && gain > best_gain) {
        best_gain = gain;
        best_shift = shift;
        best_first = first;
        best_last = row - 1;
      }
      first = -1;
    }
  }
  if (best_shift == 0) return;
  // The region holds the rows that moved and the rows they leave.
  const int top = best_shift > 0 ? best_first : best_first + best_shift;
  const int bottom = best_shift > 0 ? best_last + best_shift : best_last;
  const int left_rows = best_shift > 0 ? best_shift : -best_shift;
  const int moved = bottom - top + 1 - left_rows;
  scrollok(stdscr, TRUE);
  wsetscrreg(stdscr, top - top_row, bottom - top_row);
  wscrl(stdscr, best_shift);
  wsetscrreg(stdscr, 0, getmaxy(stdscr) - 1);
  scrollok(stdscr, FALSE);
  uint16_t* region = drawn + top * kScreenColumns;
  const size_t moved_bytes = static_cast<size_t>(moved) * kScreenColumns * sizeof drawn[0];
  if (best_shift > 0) {
    memmove(region, region + left_rows * kScreenColumns, moved_bytes);
  } else {
    memmove(region + left_rows * kScreenColumns, region, moved_bytes);
  }
  // What the rows left behind hold is unknown here: they are stored whole.
  const int blank_top = best_shift > 0 ? bottom - left_rows + 1 : top;
  for (int i = blank_top * kScreenColumns; i < (blank_top + left_rows) * kScreenColumns; ++i) {
    drawn[i] = static_cast<uint16_t>(~wanted[i]);
  }
}

void Draw() {
  if (drawn_valid) ShiftMovedRows();
  for (int row = top_row; row < kScreenRows; ++row) {
    if (drawn_valid && SameRow(wanted, row, drawn, row)) continue;
    const int base = row * kScreenColumns;
    int column = 0;
    while (column < kScreenColumns) {
      if (drawn_valid && drawn[base + column] == wanted[base + column]) {
        ++column;
        continue;
      }
      int end = column + 1;
      while (end < kScreenColumns && (!drawn_valid || drawn[base + end] != wanted[base + end])) ++end;
      PutRun(row, column, end - column);
      memcpy(&drawn[base + column], &wanted[base + column], static_cast<size_t>(end - column) * sizeof drawn[0]);
      column = end;
    }
  }
  drawn_valid = true;
  if (wanted_cursor && wanted_row >= top_row) {
    ShowCursor(1);
    leaveok(stdscr, FALSE);
    wmove(stdscr, wanted_row - top_row, wanted_column);
  } else {
    ShowCursor(0);
    leaveok(stdscr, TRUE);
  }
  wrefresh(stdscr);
}

// Everything again, from the cells kept: after a resize or the size message.
void Repaint() {
  werase(stdscr);
  drawn_valid = false;
  clearok(curscr, TRUE);
  if (have_view) {
    Draw();
  } else {
    wrefresh(stdscr);
  }
}

void OnResize() {
  too_small = TerminalTooSmall();
  top_row = FirstRowShown();
  if (too_small) {
    ShowSizeMessage();
  } else {
    Repaint();
  }
}

bool Start() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    failure_line = program_name + " needs a terminal: its standard input and output must both be one.";
    return false;
  }
  const bool have_termios = tcgetattr(STDIN_FILENO, &saved_termios) == 0;
  // Before newterm, so that ncurses keeps these instead of installing its
  // own, which exit with status 1.
  CatchEndingSignals();
  // Exported sizes would override the real one and hide every resize.
  unsetenv("LINES");
  unsetenv("COLUMNS");
  ChooseLocale();
  screen = OpenTerminal();
  if (screen == nullptr) return false;
  set_term(screen);
  const char* cursor_address = tigetstr("cup");
  if (cursor_address == nullptr || cursor_address == reinterpret_cast<char*>(-1)) {
    // TERM=dumb and the like: known, but no full-screen program can draw there.
    failure_line = program_name + " cannot use this terminal: TERM=" + termname() + " cannot place the cursor.";
    endwin();
    delscreen(screen);
    screen = nullptr;
    return false;
  }
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  if (getenv("ESCDELAY") == nullptr) set_escdelay(25);
  // Until its first endwin, ncurses takes the program for one that never set
  // up a screen and writes to the terminal after every cursor move: some 30
  // writes for a page. One endwin and refresh before the first frame (the
  // alternate screen left and entered again, nothing drawn yet) make every
  // refresh one write. And no look for keys typed ahead while drawing, which
  // would flush and poll as often: the console serves keys typed ahead
  // without drawing in between anyway.
  endwin();
  doupdate();
  typeahead(-1);
  SetUpColours();
  BindKeys();
  if (have_termios) PrepareRestore();
  static bool exit_hook = false;
  if (!exit_hook) exit_hook = atexit(RestoreAtExit) == 0;
  // Keys typed before the program was ready belong to the shell, not to us.
  flushinp();
  decoder.Reset();
  queued.clear();
  drawn_valid = false;
  cursor_shown = -1;
  too_small = TerminalTooSmall();
  top_row = FirstRowShown();
  tone_on = false;
  if (too_small) ShowSizeMessage();
  return true;
}

bool EnsureStarted() {
  if (started) return true;
  if (start_failed) return false;
  started = Start();
  start_failed = !started;
  return started;
}

HostEvent EndEvent(int exit_code, const char* line) {
  HostEvent event;
  event.kind = HostEvent::kEnd;
  event.exit_code = exit_code;
  event.final_line = line;
  return event;
}

HostEvent KeyEvent(const DecodedKey& decoded) {
  HostEvent event;
  event.kind = decoded.is_break ? HostEvent::kBreak : HostEvent::kKey;
  event.key = decoded.key;
  return event;
}

// True when the terminal has gone (hung up, closed) without a SIGHUP reaching us.
bool InputLost() {
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

enum class ReadResult { kInput, kNothing, kResized };

ReadResult ReadInput(int wait_ms, TerminalInput* input) {
  wtimeout(stdscr, wait_ms);
  wint_t value = 0;
  const int result = wget_wch(stdscr, &value);
  if (result == ERR) return ReadResult::kNothing;
  if (result == KEY_CODE_YES) {
    if (value == KEY_RESIZE) return ReadResult::kResized;
    *input = TerminalInput{TerminalInput::kKey, CursesKey(static_cast<int>(value))};
  } else {
    *input = TerminalInput{TerminalInput::kCharacter, static_cast<uint32_t>(value)};
  }
  return ReadResult::kInput;
}

// The next event; without block, false when none is ready. Keys read while
// the terminal is too small wait in the queue until it is big enough.
bool NextEvent(bool block, HostEvent* event) {
  for (;;) {
    if (PendingSignal() != 0) {
      *event = EndEvent(128 + PendingSignal(), "");
      return true;
    }
    if (!too_small && !queued.empty()) {
      *event = queued.front();
      queued.pop_front();
      return true;
    }
    const int wait = decoder.Pending() ? decoder.WaitMilliseconds(get_escdelay()) : (block ? kWakeMs : 0);
    TerminalInput input{TerminalInput::kNothing, 0};
    switch (ReadInput(wait, &input)) {
      case ReadResult::kResized:
        OnResize();
        continue;
      case ReadResult::kNothing:
        if (PendingSignal() != 0) continue;
        if (decoder.Pending()) break;  // feeds kNothing: the sequence ends here
        if (!block) return false;
        if (InputLost()) {
          *event = EndEvent(128 + SIGHUP, "");
          return true;
        }
        continue;
      case ReadResult::kInput:
        break;
    }
    DecodedKey decoded;
    if (!decoder.Feed(input, &decoded)) continue;
    // The size message holds keys back, but the ways out must work: the
    // program may be waiting for a key that is held back, so they end the
    // run here, as the program would.
    if (too_small && decoded.is_break) {
      *event = EndEvent(kBreakExitCode, "^C");
      return true;
    }
    if (too_small && esc_quits_when_small && (decoded.key == kKeyEsc || decoded.key == AsciiKey('q'))) {
      *event = EndEvent(0, "");
      return true;
    }
    queued.push_back(KeyEvent(decoded));
  }
}

[[noreturn]] void EndForNoTerminal() { throw ProgramEnded{kNoTerminalExitCode, failure_line, true}; }

void Present(const ConsoleView& view) {
  if (left) return;
  if (!EnsureStarted()) EndForNoTerminal();
  memcpy(wanted, view.cells, sizeof wanted);
  wanted_column = view.cursor_column;
  wanted_row = view.cursor_row;
  wanted_cursor = view.cursor_visible && view.cursor_column >= 0 && view.cursor_column < kScreenColumns &&
                  view.cursor_row >= 0 && view.cursor_row < kScreenRows;
  have_view = true;
  if (too_small) return;  // the message stays up; the cells are shown once it fits
  Draw();
}

HostEvent WaitEvent() {
  if (left) return EndEvent(0, "");
  if (!EnsureStarted()) EndForNoTerminal();
  HostEvent event;
  NextEvent(true, &event);
  return event;
}

bool PollEvent(HostEvent* event) {
  if (!started || left) return false;
  return NextEvent(false, event);
}

// A 5 ms click cannot be played on a terminal, and BEL would be a different
// sound at a different length: silence. A refused key rings the bell instead.
void Tone(unsigned hz) { tone_on = hz != 0; }

// A wait while a tone is on only times the tone, which is silent here: it
// would cost every key of a paste 10 ms for nothing.
void WaitMs(unsigned ms) {
  if (tone_on) return;
  struct timespec remaining = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR && PendingSignal() == 0) {
  }
}

void Bell() {
  if (started && !left) beep();
}

void Leave() {
  if (!started || left) return;
  left = true;
  DisarmLastResortRestore();
  if (!isendwin()) endwin();
}

uint64_t ClockMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

const ConsoleHost kHost = {Present, WaitEvent, PollEvent, Tone, WaitMs, Bell, Leave, ClockMs};

}  // namespace

void NameTerminalProgram(const char* name, bool esc_and_q_quit_when_small) {
  program_name = name;
  esc_quits_when_small = esc_and_q_quit_when_small;
}

const ConsoleHost& TerminalHost() { return kHost; }

}  // namespace tomeloom
