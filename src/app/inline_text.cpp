#include "app/inline_text.h"

#include <cstdio>

#include "platform/unicode.h"

namespace tomeloom {
namespace {

constexpr char kEsc = 0x1B;
constexpr int kTabStop = 8;

// The length of the SGR at text[i] (ESC [ ... m), or 0 when none starts there.
size_t SgrLength(std::string_view text, size_t i) {
  if (i + 2 >= text.size() || text[i] != kEsc || text[i + 1] != '[') return 0;
  for (size_t j = i + 2; j < text.size(); ++j) {
    const char c = text[j];
    if (c == 'm') return j + 1 - i;
    if (!(c >= '0' && c <= '9') && c != ';' && c != ':') return 0;
  }
  return 0;
}

// The length of the printable character at text[i], 0 for a control or a
// byte that begins none.
size_t CharacterLength(std::string_view text, size_t i, bool utf8, bool* wide) {
  *wide = false;
  if (i >= text.size()) return 0;
  const unsigned char byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x20 || byte == 0x7F) return 0;
  if (byte < 0x80) return 1;
  if (!utf8) return byte < 0xA0 ? 0 : 1;
  const Utf8Char c = DecodeUtf8(text.substr(i));
  if (!c.valid || IsControl(c.code_point)) return 0;
  *wide = CharWidth(c.code_point) == 2;
  return c.length;
}

// A character struck over by backspaces, as nroff writes for a terminal that
// cannot show effects: "X BS X" bold, "_ BS X" and "X BS _" underlined,
// "_ BS X BS X" both; "X BS Y" shows Y. A wide character may take two BS.
struct Overstrike {
  size_t length = 0;  // the bytes it takes; 0: none begins here
  std::string_view shown;
  bool bold = false;
  bool underline = false;
};

Overstrike ReadOverstrike(std::string_view text, size_t i, bool utf8) {
  Overstrike struck;
  bool wide = false;
  const size_t first = CharacterLength(text, i, utf8, &wide);
  if (first == 0) return struck;
  std::string_view shown = text.substr(i, first);
  size_t at = i + first;
  for (;;) {
    size_t backspaces = 0;
    while (at + backspaces < text.size() && text[at + backspaces] == '\b' && backspaces < (wide ? 2u : 1u)) {
      ++backspaces;
    }
    bool next_wide = false;
    const size_t next = backspaces > 0 ? CharacterLength(text, at + backspaces, utf8, &next_wide) : 0;
    if (next == 0) break;
    const std::string_view over = text.substr(at + backspaces, next);
    if (over == shown) {
      struck.bold = true;
    } else if (shown == "_") {
      struck.underline = true;
      shown = over;
      wide = next_wide;
    } else if (over == "_") {
      struck.underline = true;
    } else {
      shown = over;
      wide = next_wide;
    }
    at += backspaces + next;
    struck.length = at - i;
  }
  struck.shown = shown;
  return struck;
}

// The effects of overstrike in force on the terminal, changed only where
// they change, and switched off before anything else is written.
struct Effects {
  bool bold = false;
  bool underline = false;

  void Set(std::string& out, bool want_bold, bool want_underline) {
    if (bold && !want_bold) out += "\x1b[22m";
    if (underline && !want_underline) out += "\x1b[24m";
    if (!bold && want_bold) out += "\x1b[1m";
    if (!underline && want_underline) out += "\x1b[4m";
    bold = want_bold;
    underline = want_underline;
  }
  void Off(std::string& out) {
    if (bold || underline) Set(out, false, false);
  }
};

void AppendHex(std::string& out, const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  out += text;
}

}  // namespace

std::string InlineText(std::string_view text, bool utf8) {
  std::string out;
  out.reserve(text.size() + 16);
  bool coloured = false;
  Effects effects;
  for (size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    bool wide = false;
    const size_t length = byte >= 0x20 ? CharacterLength(text, i, utf8, &wide) : 0;
    if (length > 0 && i + length < text.size() && text[i + length] == '\b') {
      if (const Overstrike struck = ReadOverstrike(text, i, utf8); struck.length > 0) {
        effects.Set(out, struck.bold, struck.underline);
        out.append(struck.shown);
        i += struck.length;
        continue;
      }
    }
    effects.Off(out);
    if (const size_t sgr = SgrLength(text, i)) {
      out.append(text.substr(i, sgr));
      coloured = true;
      i += sgr;
      continue;
    }
    if (byte == '\t' || byte == '\n') {
      out.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;  // the CR of a CR LF: the line end
      continue;
    }
    if (byte < 0x20 || byte == 0x7F) {
      out.push_back('^');
      out.push_back(static_cast<char>(byte ^ 0x40));
      ++i;
      continue;
    }
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    if (!utf8) {
      if (byte < 0xA0) {
        AppendHex(out, "<%02X>", byte);
      } else {
        out.push_back(static_cast<char>(byte));
      }
      ++i;
      continue;
    }
    const Utf8Char c = DecodeUtf8(text.substr(i));
    if (!c.valid) {
      AppendHex(out, "<%02X>", byte);
    } else if (IsControl(c.code_point)) {
      AppendHex(out, "<%02X>", static_cast<unsigned>(c.code_point));  // as the viewer shows it
    } else {
      out.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  effects.Off(out);
  if (coloured) out += "\x1b[m";
  return out;
}

bool FitsInRows(std::string_view safe_text, int columns, int rows, bool utf8) {
  if (columns < 1) columns = 1;
  int used = 0;
  int column = 0;
  bool line_open = false;  // the line has begun: it takes a row even if nothing more comes
  for (size_t i = 0; i < safe_text.size();) {
    if (const size_t sgr = SgrLength(safe_text, i)) {
      i += sgr;
      continue;
    }
    const char byte = safe_text[i];
    if (byte == '\n') {
      ++used;
      if (column > columns) used += (column - 1) / columns;
      if (used > rows) return false;
      column = 0;
      line_open = false;
      ++i;
      continue;
    }
    line_open = true;
    int width = 1;
    size_t length = 1;
    if (byte == '\t') {
      width = kTabStop - column % kTabStop;
    } else if (utf8) {
      const Utf8Char c = DecodeUtf8(safe_text.substr(i));
      length = c.length;
      width = c.valid ? CharWidth(c.code_point) : 1;
      // A wide character that does not fit at a row's end starts the next.
      if (width == 2 && column % columns == columns - 1) ++column;
    }
    column += width;
    i += length;
    if ((column - 1) / columns + 1 + used > rows) return false;
  }
  if (line_open) used += column > 0 ? (column - 1) / columns + 1 : 1;
  return used <= rows;
}

}  // namespace tomeloom
