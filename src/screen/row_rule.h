// The one rule that turns a row's bytes into screen cells, in two codes.
//
// Code page 437: the PC's own rule. Each byte is the character of one cell,
// but a colour escape, 0xFF and an attribute byte, switches the attribute for
// the rest of the row and the byte after it is the character of the next
// cell, whatever it is (0xFF too: escapes do not chain). Room is counted in
// bytes, not cells, so an escape uses up three units for its one cell, and
// one whose three bytes do not fit in the room stores nothing. Columns here
// are those bytes: `skip` drops that many leading bytes and the rule starts
// afresh after them.
//
// UTF-8: display columns, counted from the row's first byte.
// - A character takes its CharWidth; a wide one is a wide cell and its
//   RightHalf. Combining marks and joiners join the character before them: a
//   grapheme cluster of several code points is one Cluster cell, as wide as
//   its widest member. A cluster is cut after kMaxUnitBytes bytes; a mark
//   that begins one (after a cut, at the row's start, after a TAB) stands on
//   a blank.
// - TAB fills up to the next multiple of 8 columns with blanks.
// - What must never reach a terminal shows as a stand-in, each of its cells
//   carrying kEffectControl: C0 controls as ^@ to ^_, DEL as ^?, C1 controls
//   as <80> to <9F> in hex, and a zero-width character that is no mark (a
//   format character such as U+200B or U+202E, a line or paragraph
//   separator) as <U+200B>.
// - A byte that is not part of well-formed UTF-8 is one cell: its code page
//   437 glyph with kEffectControl, so a stray byte is seen and never lost.
// - A colour escape (0xFF and an attribute byte) switches the attribute and
//   takes no column; 0xFF is never a character here, so escapes chain. A 0xFF
//   that ends the row has no attribute and is a stray byte.
// Wide characters cut by either edge of the visible columns show as a blank
// in each column of theirs that is visible; stand-ins and TABs show the part
// that is.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/cell.h"
#include "screen/direct_write.h"  // kColourEscape

namespace tomeloom {

enum class RowCode : uint8_t { kCp437, kUtf8 };

// How escapes are read, the same on the screen and in a search: in code page
// 437 the byte after an escape's attribute is its cell's character, whatever
// it is, so escapes never chain; in UTF-8 0xFF is never a character and an
// escape may follow an escape.
constexpr bool EscapeCharacterFollows(RowCode code) { return code == RowCode::kCp437; }

// The most bytes that one UTF-8 cell (or stand-in) is made of; colour
// escapes before it not counted.
constexpr uint32_t kMaxUnitBytes = 64;

// Lays out bytes[0..length) from column skip on into at most width cells
// (none for width 0 or less) and returns how many it wrote; the caller fills
// the rest of the row. cells must have room for width cells, and offsets,
// unless null, as many: offsets[i] is the offset in bytes of the first byte
// of what cells[i] shows (for an escape's cell in code page 437, that of its
// character byte). Offsets never decrease, and every cell of a wide character,
// a TAB or a stand-in has the same one. The cells take style, the attribute
// replaced from an escape on. Allocates nothing but a cluster's first
// interning (Cell::Cluster).
int LayOutRow(RowCode code, const uint8_t* bytes, uint32_t length, uint32_t skip, int width,
              const CellStyle& style, Cell* cells, uint32_t* offsets = nullptr);
inline int LayOutRow(RowCode code, std::string_view text, uint32_t skip, int width, const CellStyle& style,
                     Cell* cells, uint32_t* offsets = nullptr) {
  return LayOutRow(code, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), skip,
                   width, style, cells, offsets);
}

// A name as the system gives it (a file's), laid out as UTF-8 that holds no
// colour escapes: a 0xFF is a stray byte of its own and a TAB shows as ^I, so
// every byte of the name is seen and none switches a colour or hides the next.
// Otherwise as LayOutRow in UTF-8 from column 0.
int LayOutName(std::string_view name, int width, const CellStyle& style, Cell* cells);

// The attribute in force after the whole row's bytes, from `attribute` at
// its start: what a row's blanks after its text take.
CellAttribute AttributeAfterRow(RowCode code, const uint8_t* bytes, uint32_t length, CellAttribute attribute);

// A place between two cells of a row: the bytes before it and the columns
// they fill.
struct RowStop {
  uint32_t offset;
  uint32_t column;
};

// The farthest place from the row's start that takes whole characters only
// and stays within max_columns columns and max_bytes bytes. Colour escapes
// right before the character that does not fit stay after the place, with
// that character, unless they alone are all that fits in max_bytes. In code
// page 437 every byte is a place and a column (the count that LayOutRow cuts
// by).
RowStop StopWithin(RowCode code, const uint8_t* bytes, uint32_t length, uint32_t max_columns,
                   uint32_t max_bytes);

// The columns the whole row takes (saturating at 2^32 - 1): for End and the
// limit of Right.
inline uint32_t RowColumns(RowCode code, const uint8_t* bytes, uint32_t length) {
  return StopWithin(code, bytes, length, UINT32_MAX, length).column;
}

// Where the character that fills column `column` (from 0) begins (with any colour
// escapes right before it), or length when the row ends before that column:
// a piece of a long line cut there never ends inside a character.
inline uint32_t ColumnOffset(RowCode code, const uint8_t* bytes, uint32_t length, uint32_t column) {
  return StopWithin(code, bytes, length, column, length).offset;
}

}  // namespace tomeloom
