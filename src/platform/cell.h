// A screen cell: a character and a style.
//
// The character is either a code page 437 byte, exactly as the PC stores it
// (every write of the system's own texts), or Unicode: one code point, or a
// grapheme cluster of several (a letter with its combining marks, an emoji
// sequence) kept in the cluster table. A wide character fills two cells: the
// first is marked wide, the second is its right half and holds no character.
// The style is the PC attribute byte, plus what text from programs may ask
// for beyond it: bold, dim, italic, underline, reverse, and 256-colour or
// 24-bit colours that replace the attribute's.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "platform/types.h"

namespace tomeloom {

// Effects beyond the attribute byte.
enum CellEffect : uint8_t {
  kEffectBold = 1,
  kEffectDim = 2,
  kEffectItalic = 4,
  kEffectUnderline = 8,
  kEffectReverse = 16,
  kEffectStrike = 32,
  kEffectControl = 64,  // a control character shown as ^X: in reverse, whatever the style
};

// An extended colour: 0 keeps the attribute's; else the kind in the top byte.
constexpr uint32_t kColourIndexed = 0x01000000;  // | index 0-255
constexpr uint32_t kColourRgb = 0x02000000;      // | 0xRRGGBB
constexpr uint32_t kColourKindMask = 0xFF000000;

struct CellStyle {
  constexpr CellStyle(CellAttribute attribute_ = 0x07, uint8_t effects_ = 0, uint32_t foreground_ = 0,
                      uint32_t background_ = 0)
      : attribute(attribute_), effects(effects_), foreground(foreground_), background(background_) {}

  CellAttribute attribute;
  uint8_t effects;
  // Always 0: with it a style, and so a cell, has no padding, and rows of
  // cells compare as bytes (memcmp) on every present.
  uint16_t spare = 0;
  uint32_t foreground;
  uint32_t background;
  bool operator==(const CellStyle&) const = default;
};
static_assert(std::has_unique_object_representations_v<CellStyle>);

class Cell {
 public:
  constexpr Cell() = default;

  static constexpr Cell Cp437(uint8_t byte, CellAttribute attribute) {
    Cell c;
    c.glyph_ = byte;
    c.style_.attribute = attribute;
    return c;
  }
  // One code point; wide when it takes two columns (the caller puts a
  // RightHalf after it).
  static constexpr Cell Unicode(char32_t code_point, const CellStyle& style, bool wide = false) {
    Cell c;
    c.glyph_ = kUnicodeBit | (static_cast<uint32_t>(code_point) & kValueMask) | (wide ? kWideBit : 0);
    c.style_ = style;
    return c;
  }
  // A cluster of several code points, by its UTF-8 (see InternCluster).
  static Cell Cluster(std::string_view utf8, const CellStyle& style, bool wide = false);
  static constexpr Cell RightHalf(const CellStyle& style) {
    Cell c;
    c.glyph_ = kUnicodeBit | kRightHalfBit;
    c.style_ = style;
    return c;
  }
  // The cell of a glyph() that another cell gave, in this style: a model
  // that keeps glyphs alone can ask of them again.
  static constexpr Cell WithGlyph(uint32_t glyph, const CellStyle& style) {
    Cell c;
    c.glyph_ = glyph;
    c.style_ = style;
    return c;
  }

  bool is_cp437() const { return (glyph_ & kUnicodeBit) == 0; }
  // The code page 437 byte; meaningful only when is_cp437().
  uint8_t byte() const { return static_cast<uint8_t>(glyph_); }
  bool is_cluster() const { return (glyph_ & kClusterBit) != 0; }
  // The code point of a single-character Unicode cell.
  char32_t code_point() const { return static_cast<char32_t>(glyph_ & kValueMask); }
  // The UTF-8 of a cluster cell (empty for any other).
  std::string_view cluster_text() const;
  bool wide() const { return (glyph_ & kWideBit) != 0; }
  bool right_half() const { return (glyph_ & kRightHalfBit) != 0; }
  // wide() or right_half(), in one test.
  bool wide_or_right_half() const { return (glyph_ & (kWideBit | kRightHalfBit)) != 0; }

  CellAttribute attribute() const { return style_.attribute; }
  void set_attribute(CellAttribute a) { style_.attribute = a; }
  const CellStyle& style() const { return style_; }
  void set_style(const CellStyle& s) { style_ = s; }

  // The character alone, comparable and storable: equal glyphs show the same.
  uint32_t glyph() const { return glyph_; }

  bool operator==(const Cell&) const = default;

 private:
  static constexpr uint32_t kValueMask = 0x001FFFFF;
  static constexpr uint32_t kUnicodeBit = 0x01000000;
  static constexpr uint32_t kClusterBit = 0x02000000;
  static constexpr uint32_t kWideBit = 0x04000000;
  static constexpr uint32_t kRightHalfBit = 0x08000000;

  uint32_t glyph_ = ' ';
  CellStyle style_;
};

// A blank in the given attribute, as the PC's clears leave.
constexpr Cell BlankCell(CellAttribute attribute) { return Cell::Cp437(' ', attribute); }

}  // namespace tomeloom
