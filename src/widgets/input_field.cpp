/*
 * Runs a one-row text editor that holds the caller until Enter or Esc, in one form over bytes and
 * one over Unicode characters. Each copies the caller's buffer, then loops: draw the whole field,
 * place the cursor, wait in ReadMenuKey, and change the copy or the position. The caller's buffer
 * is written only once the loop has ended. Both forms set the shared CurrentAttribute while they
 * run and put it back at the end.
 */
#include "widgets/input_field.h"

// The working copy is kept at exactly maxlen bytes at all times, so every edit
// is a shift inside it followed by a cut back to maxlen.

#include <algorithm>

#include "platform/console.h"
#include "platform/unicode.h"
#include "screen/direct_write.h"
#include "screen/row_rule.h"
#include "widgets/menu_keys.h"

namespace tomeloom {

void EditField(uint8_t column, uint8_t row, ShortString& buffer, uint8_t maxlen, CellAttribute attribute) {
  const CellAttribute saved_attribute = CurrentAttribute;
  CurrentAttribute = attribute;

  // The working copy holds up to 255 bytes whatever the caller's maximum;
  // maxlen cannot exceed the caller's buffer in any case.
  ShortString text;
  text = buffer;
  // A longer buffer loses its tail here and a shorter one is filled up below: with maxlen 5,
  // "abcdefg" becomes "abcde", and "ab" gains three blanks.
  text.SetLength(text.length() < maxlen ? text.length() : maxlen);
  while (text.length() < maxlen) text.Append(' ');

  CursorOn();
  MoveCursor(column, row);
  // Counts from 1, while Insert and Erase take offsets from 0, hence the position - 1 in each
  // call.
  int position = 1;
  bool finished = false;
  while (!finished) {
    WriteAt(column, row, text, attribute);
    MoveCursor(column + position - 1, row);
    MenuKey key = ReadMenuKey();
    // The editing keys all have codes below 32, so none of them is taken for text here.
    if (key >= 32 && key <= 207) {
      if (maxlen > 0) {
        text.Insert(static_cast<size_t>(position - 1), &key, 1);
        // The cut drops the byte that the insert pushed past the end. In the last cell the
        // position stays, so typing x on the c of a full "abc" gives "abx".
        text.SetLength(maxlen);
        if (position < maxlen) ++position;
      }
      continue;
    }
    switch (key) {
      case kMenuBackspace:
        if (position > 1) {
          // Stepping back first makes the erase hit the byte left of the cursor; the blank then
          // restores the length.
          --position;
          text.Erase(static_cast<size_t>(position - 1));
          text.Append(' ');
        }
        break;
      case kMenuDelete:
        if (maxlen > 0) {
          text.Erase(static_cast<size_t>(position - 1));
          text.Append(' ');
        }
        break;
      case kMenuHome:
        position = 1;
        break;
      case kMenuEnd: {
        size_t space = text.Find(" ");
        // End goes to the first blank, even one between words: "ab cd" gives 3. Find returns 0
        // when there is none, and the last cell is used.
        position = space != 0 ? static_cast<int>(space) : maxlen;
        break;
      }
      case kMenuRight:
        if (position < maxlen) ++position;
        break;
      case kMenuLeft:
        if (position > 1) --position;
        break;
      case kMenuEnter:
      case kMenuEsc:
        finished = true;
        break;
      default:
        ErrorBeep();
        break;
    }
  }
  Beep();
  buffer = text;
  CurrentAttribute = saved_attribute;
}

namespace {

std::string Utf8Of(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) AppendUtf8(out, c);
  return out;
}

}  // namespace

// The working copy is one character a place, as the byte field's is a byte.
void EditField(uint8_t column, uint8_t row, std::string& utf8_buffer, uint8_t maxlen, CellAttribute attribute) {
  const CellAttribute saved_attribute = CurrentAttribute;
  CurrentAttribute = attribute;
  AcceptUnicodeKeys(true);
  // The destructor turns Unicode keys off again however the function is left.
  struct TodaysKeys {
    ~TodaysKeys() { AcceptUnicodeKeys(false); }
  } todays_keys;

  std::u32string text;
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8_buffer.data());
  for (size_t i = 0; i < utf8_buffer.size() && text.size() < maxlen;) {
    Utf8Char c = DecodeUtf8(bytes + i, utf8_buffer.size() - i);
    // A malformed sequence becomes U+FFFD in the copy, and so in the buffer handed back.
    text.push_back(c.valid ? c.code_point : U'\uFFFD');
    i += c.length;
  }
  text.resize(maxlen, U' ');

  CursorOn();
  MoveCursor(column, row);
  size_t position = 0;  // from 0 here
  int drawn = 0;        // the most columns the field has taken: what it must cover
  bool finished = false;
  while (!finished) {
    const std::string shown = Utf8Of(text);
    const int used = WriteUtf8At(column, row, shown, attribute, 2 * maxlen);
    // A wide character replaced by a narrow one shortens the row: three places holding one wide
    // character take 4 columns, then 3, and the fourth must be blanked.
    for (int c = used; c < drawn; ++c) WriteAt(static_cast<uint16_t>(column + c), row, ShortString(" "), attribute);
    drawn = std::max(drawn, used);
    // The position counts characters, so the cursor's column comes from measuring the text before
    // it.
    const std::string before = Utf8Of(text.substr(0, position));
    const uint32_t columns =
        RowColumns(RowCode::kUtf8, reinterpret_cast<const uint8_t*>(before.data()), static_cast<uint32_t>(before.size()));
    MoveCursor(column + static_cast<int>(columns), row);
    uint8_t scan_code = 0;
    MenuKey key = ReadMenuKey(&scan_code);
    char32_t typed = 0;
    if (scan_code == kScanUnicode) {
      // A plain key has scan code 0, so an extended key that the table maps to a printable code is
      // not typed as text.
      typed = IsPrintable(KeyCharacter()) ? KeyCharacter() : 0;
    } else if (scan_code == 0 && key >= 32 && key < 127) {
      typed = key;
    }
    if (typed != 0 || scan_code == kScanUnicode) {
      if (typed == 0) {
        ErrorBeep();
      } else if (maxlen > 0) {
        text.insert(position, 1, typed);
        text.resize(maxlen);
        if (position + 1 < maxlen) ++position;
      }
      continue;
    }
    switch (key) {
      case kMenuBackspace:
        if (position > 0) {
          --position;
          text.erase(position, 1);
          text.push_back(U' ');
        }
        break;
      case kMenuDelete:
        if (maxlen > 0) {
          text.erase(position, 1);
          text.push_back(U' ');
        }
        break;
      case kMenuHome:
        position = 0;
        break;
      case kMenuEnd: {
        size_t space = text.find(U' ');
        // Places count from 0 here, so the last is maxlen - 1; the test for 0 keeps that
        // subtraction from wrapping round.
        position = space != std::u32string::npos ? space : (maxlen > 0 ? maxlen - 1u : 0u);
        break;
      }
      case kMenuRight:
        if (position + 1 < maxlen) ++position;
        break;
      case kMenuLeft:
        if (position > 0) --position;
        break;
      case kMenuEnter:
      case kMenuEsc:
        finished = true;
        break;
      default:
        ErrorBeep();
        break;
    }
  }
  Beep();
  utf8_buffer = Utf8Of(text);
  CurrentAttribute = saved_attribute;
}

}  // namespace tomeloom
