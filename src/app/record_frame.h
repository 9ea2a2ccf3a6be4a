// The frame around a shown record, and keeping the last record under a name.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/types.h"
#include "screen/row_rule.h"

namespace tomeloom {

// The viewer's help line, written on row 25.
extern const char kViewerHelpLine[];

// The double-line frame (row 2 and columns 1 and 80 of rows 2-23, in 0x1F)
// with title at (8, 2) in 0x1C, and the viewer's help line on row 25 through
// the console in CurrentAttribute. Row 24 and the inside are left as they are.
void DrawRecordFrame(const ShortString& title);
// The same with a title in either code (a UTF-8 one laid out in columns).
void DrawRecordFrame(std::string_view title, RowCode code);

// The same frame around a viewer that fills a screen of columns x rows (at
// least 40 x 10): its top on row 1 with title at (8, 1), its sides in columns
// 1 and columns, its bottom corners on row rows - 1 around the viewer's bar,
// and the viewer's help line on the last row, cut to fit. The inside and the
// bar are left as they are. The title is a name as the system gives it
// (LayOutName), blanks after it up to 38 columns, up to the corner's column
// but one.
void DrawScreenFrame(std::string_view title, int columns, int rows);

// Draws the frame with MenuText[entry] as title and the viewer's help line,
// then shows "$tmp.txt" until Esc.
void ShowRecord(uint32_t entry);

// The name being typed by SaveLastSelection.
extern ShortString NewName;

// Asks for a name in a field over the main menu (preset "*.TXT") and renames
// "$tmp.txt" to it, trailing blanks removed; Enter and Esc both go ahead. Only
// the "$tmp.txt" of the last extraction (SelectionStamp) is renamed. On any
// failure shows "Error" over the menu's third entry and waits for a key.
void SaveLastSelection();

}  // namespace tomeloom
