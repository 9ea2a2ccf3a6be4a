#include "terminal/terminal_caps.h"

// setupterm reads the description once; strings without parameters are put
// through tputs here, at start, so that writing them later is a copy. The
// ones with parameters are expanded at each use, the plain ones here (below),
// the others by tparm and tputs. The mouse's
// modes are the one thing not always in a description (below).

#include <stdlib.h>
#include <string.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace tomeloom {
namespace {

const char* const kFallbackTerminals[] = {"xterm-256color", "xterm", "vt100"};

const char* const kParamNames[] = {"cup", "csr", "hpa", "vpa", "cuu", "cud", "cuf", "cub",
                                   "indn", "rin", "il", "dl", "ech", "rep", "setaf", "setab"};
static_assert(std::size(kParamNames) == static_cast<size_t>(TerminalParam::kCount));

const char* param_strings[static_cast<int>(TerminalParam::kCount)] = {};

// A parameter string made of text, %i (both parameters one more), %p1%d or
// %p2%d (a parameter in decimal) and %%, as the cursor moves and counts are
// in every common description, is written here as tparm writes it: tparm
// parses the string again at each call, a page of rows costing tens of
// microseconds in it. Anything else (conditions, arithmetic, %c, padding)
// goes to tparm.
struct PlainParam {
  bool plain = false;
  bool plus_one = false;
  // Text, then the parameter (1 or 2; 0 for none) in decimal, in turn.
  struct Part {
    std::string text;
    int param = 0;
  };
  std::vector<Part> parts;
};
PlainParam plain_params[static_cast<int>(TerminalParam::kCount)];

PlainParam ReadPlainParam(const char* text) {
  PlainParam read;
  if (text == nullptr) return read;
  std::string literal;
  for (size_t i = 0; text[i] != '\0';) {
    const char c = text[i];
    if (c == '$' && text[i + 1] == '<') return PlainParam{};  // padding: tputs's
    if (c != '%') {
      literal += c;
      ++i;
      continue;
    }
    const char next = text[i + 1];
    if (next == '%') {
      literal += '%';
      i += 2;
    } else if (next == 'i' && read.parts.empty()) {
      read.plus_one = true;
      i += 2;
    } else if (next == 'p' && (text[i + 2] == '1' || text[i + 2] == '2') && text[i + 3] == '%' &&
               text[i + 4] == 'd') {
      read.parts.push_back({literal, text[i + 2] - '0'});
      literal.clear();
      i += 5;
    } else {
      return PlainParam{};
    }
  }
  read.parts.push_back({literal, 0});
  read.plain = true;
  return read;
}

// tputs writes through a character function; it fills this string.
std::string* tputs_target = nullptr;

int AppendCharacter(int c) {
  tputs_target->push_back(static_cast<char>(c));
  return c;
}

const char* StringOf(const char* name) {
  char* text = tigetstr(name);
  if (text == nullptr || text == reinterpret_cast<char*>(-1)) return nullptr;
  return text;
}

void Put(std::string* out, const char* text) {
  if (text == nullptr) return;
  tputs_target = out;
  tputs(text, 1, AppendCharacter);
  tputs_target = nullptr;
}

std::string Expanded(const char* name) {
  std::string text;
  Put(&text, StringOf(name));
  return text;
}

// xterm's XM switches its mouse reporting in SGR form (1006) on and off. A
// description without it whose kmous is xterm's own (tmux, screen, the Linux
// console) takes the same modes: a terminal that lacks the SGR form ignores
// it and reports in the old form, which the key decoder reads as well.
void MouseModes(TerminalCaps* caps) {
  if (const char* xm = StringOf("XM")) {
    Put(&caps->mouse_on, tparm(xm, 1, 0, 0, 0, 0, 0, 0, 0, 0));
    Put(&caps->mouse_off, tparm(xm, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    return;
  }
  const char* kmous = StringOf("kmous");
  if (kmous == nullptr || kmous[0] != '\x1b' || kmous[1] != '[') return;
  caps->mouse_on = "\x1b[?1000h\x1b[?1006h";
  caps->mouse_off = "\x1b[?1006l\x1b[?1000l";
}

// Inside tmux or screen an erase cannot be trusted to leave its background,
// whatever TERM says (xterm-256color, set there by many users): screen
// erases to the default unless told otherwise, and tmux reads such cells
// back without their colour. Writing the blanks costs a few bytes more.
bool InsideMultiplexer() {
  for (const char* name : {"TMUX", "STY"}) {
    const char* value = getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// ncurses marks a direct-colour description with RGB (a flag, or a number or
// string of bits), tmux's own convention is Tc, and a terminal that sets
// COLORTERM to truecolor or 24bit says so itself.
bool TakesRgb() {
  if (tigetflag("RGB") > 0 || tigetflag("Tc") > 0 || tigetnum("RGB") > 0 || StringOf("RGB") != nullptr) return true;
  const char* colorterm = getenv("COLORTERM");
  return colorterm != nullptr && (strcmp(colorterm, "truecolor") == 0 || strcmp(colorterm, "24bit") == 0);
}

bool Open(const char* term) {
  int status = 0;
  return setupterm(term, STDOUT_FILENO, &status) == 0 && status == 1;
}

}  // namespace

bool LoadTerminalCaps(const char* term, const std::string& program, TerminalCaps* caps, std::string* used,
                      std::string* failure) {
  const bool named = term != nullptr && *term != '\0';
  const char* chosen = nullptr;
  if (named && Open(term)) chosen = term;
  for (const char* fallback : kFallbackTerminals) {
    if (chosen != nullptr) break;
    if (Open(fallback)) chosen = fallback;
  }
  if (chosen == nullptr) {
    if (!named) {
      *failure = program +
                 " cannot use this terminal: TERM is not set, and the terminal database has none of "
                 "xterm-256color, xterm, vt100.";
    } else {
      *failure = program + " cannot use this terminal: TERM=" + term +
                 " is not in the terminal database, nor are xterm-256color, xterm, vt100.";
    }
    return false;
  }
  *used = chosen;
  if (StringOf("cup") == nullptr) {
    // TERM=dumb and the like: known, but no full-screen program can draw there.
    *failure = program + " cannot use this terminal: TERM=" + chosen + " cannot place the cursor.";
    del_curterm(cur_term);
    return false;
  }
  *caps = TerminalCaps{};
  for (size_t i = 0; i < std::size(kParamNames); ++i) {
    param_strings[i] = StringOf(kParamNames[i]);
    plain_params[i] = ReadPlainParam(param_strings[i]);
    caps->has[i] = param_strings[i] != nullptr;
  }
  caps->clear = Expanded("clear");
  caps->el = Expanded("el");
  caps->cr = Expanded("cr");
  caps->cud1 = Expanded("cud1");
  caps->cuu1 = Expanded("cuu1");
  caps->cub1 = Expanded("cub1");
  caps->cuf1 = Expanded("cuf1");
  caps->ind = Expanded("ind");
  caps->ri = Expanded("ri");
  caps->il1 = Expanded("il1");
  caps->dl1 = Expanded("dl1");
  caps->sgr0 = Expanded("sgr0");
  caps->bold = Expanded("bold");
  caps->blink = Expanded("blink");
  caps->rev = Expanded("rev");
  caps->dim = Expanded("dim");
  caps->sitm = Expanded("sitm");
  caps->smul = Expanded("smul");
  caps->smxx = Expanded("smxx");
  caps->civis = Expanded("civis");
  caps->cnorm = Expanded("cnorm");
  caps->smcup = Expanded("smcup");
  caps->rmcup = Expanded("rmcup");
  caps->smkx = Expanded("smkx");
  caps->rmkx = Expanded("rmkx");
  caps->smam = Expanded("smam");
  caps->rmam = Expanded("rmam");
  caps->bel = Expanded("bel");
  MouseModes(caps);
  caps->bce = tigetflag("bce") > 0 && !InsideMultiplexer();
  caps->am = tigetflag("am") > 0;
  caps->xenl = tigetflag("xenl") > 0;
  caps->msgr = tigetflag("msgr") > 0;
  caps->max_colours = tigetnum("colors");
  caps->colour_pairs = tigetnum("pairs");
  caps->ncv = std::max(tigetnum("ncv"), 0);
  caps->rgb = TakesRgb();
  if (tigetnum("cols") > 0) caps->default_columns = tigetnum("cols");
  if (tigetnum("lines") > 0) caps->default_rows = tigetnum("lines");
  return true;
}

void AppendTerminalParam(std::string* out, TerminalParam which, int p1, int p2) {
  const char* text = param_strings[static_cast<int>(which)];
  if (text == nullptr) return;
  const PlainParam& plain = plain_params[static_cast<int>(which)];
  if (!plain.plain) {
    Put(out, tparm(text, p1, p2, 0, 0, 0, 0, 0, 0, 0));
    return;
  }
  const int add = plain.plus_one ? 1 : 0;
  for (const PlainParam::Part& part : plain.parts) {
    *out += part.text;
    if (part.param != 0) *out += std::to_string((part.param == 1 ? p1 : p2) + add);
  }
}

void AppendTerminalParamByTparm(std::string* out, TerminalParam which, int p1, int p2) {
  const char* text = param_strings[static_cast<int>(which)];
  if (text != nullptr) Put(out, tparm(text, p1, p2, 0, 0, 0, 0, 0, 0, 0));
}

const char* TerminalKeyString(const char* name) { return StringOf(name); }

}  // namespace tomeloom
