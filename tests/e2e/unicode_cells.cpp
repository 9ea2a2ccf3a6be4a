// A test program for the end-to-end tests: Unicode cells put straight into
// the console, shown by the terminal host; then each character typed beyond
// ASCII (a Unicode key) shown on row 6, until Esc.

#include <cstdio>
#include <string>

#include "app/program.h"
#include "platform/cell.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/unicode.h"
#include "terminal/terminal_host.h"

namespace {

using tomeloom::Cell;
using tomeloom::CellStyle;
using tomeloom::VideoCells;

constexpr CellStyle kStyle{0x1E};

void Put(int column, int row, const Cell& cell) { VideoCells[tomeloom::ScreenCellIndex(column, row)] = cell; }

void PutBar(int column, int row) { Put(column, row, Cell::Cp437('|', kStyle.attribute)); }

void Show() {
  const char32_t cyrillic[] = U"Жук";
  for (int i = 0; i < 3; ++i) Put(1 + i, 1, Cell::Unicode(cyrillic[i], kStyle));
  PutBar(4, 1);
  const char32_t wide[] = U"日本";
  for (int i = 0; i < 2; ++i) {
    Put(1 + 2 * i, 2, Cell::Unicode(wide[i], kStyle, true));
    Put(2 + 2 * i, 2, Cell::RightHalf(kStyle));
  }
  PutBar(5, 2);
  Put(1, 3, Cell::Cluster("e\xcc\x81", kStyle));
  PutBar(2, 3);
  // Cut by the row's end: a blank, and the bar before it stays where it is.
  PutBar(79, 4);
  Put(80, 4, Cell::Unicode(U'中', kStyle, true));
  tomeloom::AcceptUnicodeKeys(true);
  int column = 1;
  for (tomeloom::KeyCode key; (key = tomeloom::BiosReadKey()) != tomeloom::kKeyEsc;) {
    if (key != tomeloom::kKeyUnicode || column > 78) continue;
    const char32_t c = tomeloom::KeyCharacter();
    const bool wide = tomeloom::CharWidth(c) == 2;
    Put(column++, 6, Cell::Unicode(c, kStyle, wide));
    if (wide) Put(column++, 6, Cell::RightHalf(kStyle));
    PutBar(column, 6);
  }
}

}  // namespace

int main() {
  std::string final_line;
  const int exit_code = tomeloom::RunProgram(tomeloom::TerminalHost(), Show, &final_line);
  if (!final_line.empty()) std::printf("%s\n", final_line.c_str());
  return exit_code;
}
