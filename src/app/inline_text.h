// Text written straight to the terminal, as tomeloom-view -F does with an
// input that fits on one screen: what a file holds, with nothing in it that
// the terminal would take for a command. Colours and attributes (SGR: ESC [
// digits ; : m) stay, as less -R keeps them; every other control character is
// shown in caret form (ESC as ^[, BEL as ^G, a CR not before LF as ^M), a C1
// control as <9B> (as the viewer shows them), and a byte that is no UTF-8 as
// <9B> too. TAB and LF stay. Backspace overstrike, as man writes it, shows
// as what it means, as less -R shows it: "X BS X" X in bold, "_ BS X" X
// underlined (SGR 1 and 4, ended by 22 and 24), the character once; a BS
// that strikes nothing over shows as ^H.
#pragma once

#include <string>
#include <string_view>

namespace tomeloom {

// text made safe, as above. Where the locale's characters are not UTF-8
// (utf8 false), bytes 0x80 to 0x9F are shown as <9B>, the C1 controls of an
// 8-bit terminal, and every other byte stays. When an SGR was kept, a reset
// (ESC [ m) ends the text.
std::string InlineText(std::string_view text, bool utf8);

// Whether safe text (InlineText's) written on a terminal of this many
// columns takes at most rows lines: a line wider than the terminal goes on
// to the next rows, a TAB to the next multiple of 8, SGRs take nothing, and
// wide characters two columns (utf8).
bool FitsInRows(std::string_view safe_text, int columns, int rows, bool utf8);

}  // namespace tomeloom
