// A test program for the end-to-end tests: words in styles beyond the PC's
// attribute (effects, 256 and 24-bit colours) put straight into the console
// and shown by the terminal host, each followed by a plain bar, until Esc.

#include <cstdio>
#include <string>
#include <string_view>

#include "app/program.h"
#include "platform/cell.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "terminal/terminal_host.h"

namespace {

using tomeloom::Cell;
using tomeloom::CellStyle;

void Put(int column, int row, std::string_view word, const CellStyle& style) {
  for (char c : word) {
    Cell cell = Cell::Cp437(static_cast<uint8_t>(c), style.attribute);
    cell.set_style(style);
    tomeloom::VideoCells[tomeloom::ScreenCellIndex(column++, row)] = cell;
  }
  tomeloom::VideoCells[tomeloom::ScreenCellIndex(column, row)] = Cell::Cp437('|', 0x07);
}

void Show() {
  Put(1, 1, "bold", CellStyle{0x07, tomeloom::kEffectBold});
  Put(1, 2, "underline", CellStyle{0x07, tomeloom::kEffectUnderline});
  Put(1, 3, "italic", CellStyle{0x07, tomeloom::kEffectItalic});
  Put(1, 4, "dim", CellStyle{0x07, tomeloom::kEffectDim});
  Put(1, 5, "strike", CellStyle{0x07, tomeloom::kEffectStrike});
  Put(1, 6, "reverse", CellStyle{0x07, tomeloom::kEffectReverse});
  Put(1, 7, "colour", CellStyle{0x07, 0, tomeloom::kColourIndexed | 196, tomeloom::kColourIndexed | 25});
  Put(1, 8, "rgb", CellStyle{0x07, 0, tomeloom::kColourRgb | 0x123456, tomeloom::kColourRgb | 0xFFCC00});
  Put(1, 9, "both", CellStyle{0x1E, tomeloom::kEffectBold | tomeloom::kEffectUnderline});
  while (tomeloom::BiosReadKey() != tomeloom::kKeyEsc) {
  }
}

}  // namespace

int main() {
  std::string final_line;
  const int exit_code = tomeloom::RunProgram(tomeloom::TerminalHost(), Show, &final_line);
  if (!final_line.empty()) std::printf("%s\n", final_line.c_str());
  return exit_code;
}
