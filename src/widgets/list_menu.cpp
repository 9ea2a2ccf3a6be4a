#include "widgets/list_menu.h"

// The whole menu, frame and shadow included, is drawn again before every key:
// the screen under it is never saved, so this is what keeps it whole.

#include <algorithm>
#include <string>

#include "widgets/menu_text.h"
#include "platform/console.h"
#include "platform/unicode.h"
#include "platform/keys.h"
#include "screen/direct_write.h"
#include "screen/strings.h"
#include "widgets/menu_keys.h"

namespace tomeloom {
namespace {

constexpr CellAttribute kFrameAttribute = 0x7C;
constexpr CellAttribute kShadowAttribute = 0x08;
constexpr CellAttribute kEntryAttribute = 0x70;
constexpr CellAttribute kSelectedAttribute = 0x3E;
constexpr CellAttribute kMoreAttribute = 0x70;
constexpr uint8_t kLineHorizontal = 0xC4;   // ─
constexpr uint8_t kLineVertical = 0xB3;     // │
constexpr uint8_t kCornerTopLeft = 0xDA;    // ┌
constexpr uint8_t kCornerTopRight = 0xBF;   // ┐
constexpr uint8_t kCornerBottomLeft = 0xC0; // └
constexpr uint8_t kCornerBottomRight = 0xD9;// ┘
constexpr uint8_t kMoreMarker = 0xAF;       // »

constexpr uint8_t kScanPgUp = kKeyPgUp >> 8;
constexpr uint8_t kScanPgDn = kKeyPgDn >> 8;
constexpr uint8_t kScanCtrlPgUp = kKeyCtrlPgUp >> 8;
constexpr uint8_t kScanCtrlPgDn = kKeyCtrlPgDn >> 8;
constexpr uint64_t kTypingGapMs = 1000;  // a longer pause starts a new text

void PutByte(int column, int row, uint8_t byte, CellAttribute attribute) {
  WriteAt(static_cast<uint16_t>(column), static_cast<uint16_t>(row), OneByte(byte), attribute);
}

uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c; }

// Whether text after its leading blank begins with typed, in any letter case:
// code page 437 bytes by their ASCII case, UTF-8 by Unicode case folding and
// canonical decomposition, so that an "é" typed finds one written as e and a
// combining accent (typed is folded and decomposed already).
bool BeginsWith(std::string_view text, const std::u32string& typed, RowCode code) {
  size_t at = !text.empty() && text[0] == ' ' ? 1 : 0;
  if (code == RowCode::kCp437) {
    if (text.size() - at < typed.size()) return false;
    for (size_t k = 0; k < typed.size(); ++k) {
      if (Lower(static_cast<uint8_t>(text[at + k])) != typed[k]) return false;
    }
    return true;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t matched = 0;
  while (matched < typed.size()) {
    if (at >= text.size()) return false;
    Utf8Char c = DecodeUtf8(bytes + at, text.size() - at);
    at += c.length;
    char32_t parts[4];
    const int n = FoldDecomposed(c.code_point, parts, 4);
    // Whole characters only: "e" does not begin "Émile".
    if (typed.size() - matched < static_cast<size_t>(n)) return false;
    for (int k = 0; k < n; ++k) {
      if (parts[k] != typed[matched++]) return false;
    }
  }
  return true;
}

// The first entry from entry from on, round past the last, that begins with
// typed; 0 when none does.
uint32_t FindEntry(uint32_t count, uint32_t from, const std::u32string& typed) {
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t entry = (from - 1 + k) % count + 1;
    if (BeginsWith(MenuText.Unpadded(entry), typed, MenuText.code())) return entry;
  }
  return 0;
}

// The character a key types into the list's text, or 0 for none: printable
// ASCII, and with UTF-8 texts any printable character.
char32_t TypedCharacter(MenuKey key, uint8_t scan_code) {
  if (scan_code == kScanUnicode && MenuText.code() == RowCode::kUtf8) {
    char32_t c = KeyCharacter();
    return IsPrintable(c) ? c : 0;
  }
  if (scan_code != 0) return 0;
  return key >= 0x20 && key < 0x7F ? key : 0;
}

// A UTF-8 entry takes exactly the list's width in columns, so that the
// frame's right side stands in one column on every row: blanks make up what
// its layout leaves.
void DrawEntry(int x, int y, int width, uint32_t entry, CellAttribute attribute) {
  if (MenuText.code() == RowCode::kCp437) {
    WriteAt(static_cast<uint16_t>(x), static_cast<uint16_t>(y), ShortString(MenuText.Text(entry)), attribute);
    return;
  }
  int used = WriteUtf8At(static_cast<uint16_t>(x), static_cast<uint16_t>(y), MenuText.Text(entry), attribute, width);
  for (int c = x + used; c < x + width; ++c) PutByte(c, y, ' ', attribute);
}

}  // namespace

uint32_t PickFromList(uint16_t column, uint16_t row, uint32_t count, uint16_t visible, uint32_t initial,
                      ListKeys keys) {
  CursorOff();
  // Names in any script can be typed only where the texts are UTF-8; a list
  // in code page 437 takes the keys it always took.
  const bool unicode_keys = keys == ListKeys::kPagesAndTyping && MenuText.code() == RowCode::kUtf8;
  if (unicode_keys) AcceptUnicodeKeys(true);
  struct TodaysKeys {
    bool on;
    ~TodaysKeys() {
      if (on) AcceptUnicodeKeys(false);
    }
  } todays_keys{unicode_keys};
  const int width = MenuText.Widest(count);
  MenuText.Pad(count, width);
  const int rows = count < visible ? static_cast<int>(count) : visible;
  uint32_t selected = initial;
  uint32_t first = initial > visible ? initial - visible + 1 : 1;
  const uint32_t last_first = count > visible ? count - visible + 1 : 1;
  const int x = column;
  const int y = row;
  const int w = width;
  uint32_t result = 0;
  bool finished = false;
  std::u32string typed;  // folded and decomposed
  uint64_t typed_at = 0;
  // Highlights entry, scrolling the list as little as it takes to show it.
  auto show = [&](uint32_t entry) {
    selected = entry;
    if (selected < first) first = selected;
    if (selected > first + visible - 1) first = selected - visible + 1;
  };

  while (!finished) {
    for (int c = x + 1; c <= x + w + 2; ++c) PutByte(c, y + rows + 2, ' ', kShadowAttribute);
    for (int r = y + 1; r <= y + rows + 1; ++r) {
      PutByte(x + w + 1, r, ' ', kShadowAttribute);
      PutByte(x + w + 2, r, ' ', kShadowAttribute);
    }
    for (int c = x; c <= x + w - 1; ++c) {
      PutByte(c, y, kLineHorizontal, kFrameAttribute);
      PutByte(c, y + rows + 1, kLineHorizontal, kFrameAttribute);
    }
    for (int r = y + 1; r <= y + rows; ++r) {
      PutByte(x - 1, r, kLineVertical, kFrameAttribute);
      PutByte(x + w, r, kLineVertical, kFrameAttribute);
    }
    PutByte(x - 1, y, kCornerTopLeft, kFrameAttribute);
    PutByte(x + w, y, kCornerTopRight, kFrameAttribute);
    PutByte(x - 1, y + rows + 1, kCornerBottomLeft, kFrameAttribute);
    PutByte(x + w, y + rows + 1, kCornerBottomRight, kFrameAttribute);
    if (count > visible) PutByte(x, y + rows + 1, kMoreMarker, kMoreAttribute);
    if (count < visible) {
      for (uint32_t i = 1; i <= count; ++i) {
        DrawEntry(x, y + static_cast<int>(i), w, i, i == selected ? kSelectedAttribute : kEntryAttribute);
      }
    } else {
      for (uint32_t i = first; i <= first + visible - 1; ++i) {
        DrawEntry(x, y + 1 + static_cast<int>(i - first), w, i,
                  i == selected ? kSelectedAttribute : kEntryAttribute);
      }
    }

    uint8_t scan_code = 0;
    MenuKey key = keys == ListKeys::kPagesAndTyping ? ReadMenuKey(&scan_code) : ReadMenuKey();
    Beep();
    if (keys == ListKeys::kPagesAndTyping) {
      uint64_t now = ConsoleClock();
      if (now - typed_at > kTypingGapMs) typed.clear();
      // A blank only goes on a text; it begins none.
      char32_t character = TypedCharacter(key, scan_code);
      bool typing = character != 0 && !(character == ' ' && typed.empty());
      if (typing) {
        typed_at = now;
        char32_t parts[4];
        typed.append(parts, static_cast<size_t>(FoldDecomposed(character, parts, 4)));
        // A new text looks from the next entry on; a longer one may stay.
        uint32_t found = FindEntry(count, typed.size() == 1 ? selected % count + 1 : selected, typed);
        if (found == 0) {
          ErrorBeep();
        } else {
          show(found);
        }
        continue;
      }
      typed.clear();
      if (scan_code == kScanPgDn) {
        first = std::min(first + visible, last_first);
        show(std::min(selected + visible, count));
        continue;
      }
      if (scan_code == kScanPgUp) {
        first = first > visible ? first - visible : 1;
        show(selected > visible ? selected - visible : 1);
        continue;
      }
      if (scan_code == kScanCtrlPgDn) {
        first = last_first;
        show(count);
        continue;
      }
      if (scan_code == kScanCtrlPgUp) {
        first = 1;
        show(1);
        continue;
      }
    }
    switch (key) {
      case kMenuDown:
        if (selected < count) ++selected;
        if (selected > first + visible - 1) ++first;
        break;
      case kMenuUp:
        if (selected > 1) --selected;
        if (selected < first) --first;
        break;
      case kMenuEnter:
        result = selected;
        finished = true;
        break;
      case kMenuEsc:
        result = 0;
        finished = true;
        break;
      default:
        ErrorBeep();
        break;
    }
  }
  CursorOn();
  return result;
}

}  // namespace tomeloom
