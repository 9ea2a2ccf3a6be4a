/*
 * Checks the text shown for file names whose bytes a terminal might act on. One test compares
 * names with their exact escaped form, and the other feeds in all byte values and looks at the
 * output alone.
 */
#include "platform/escaped_name.h"

#include <gtest/gtest.h>

namespace tomeloom {
namespace {

TEST(EscapedName, EscapesWhatATerminalActsOnAndNothingElse) {
  struct Case {
    const char* name;
    std::string given;
    std::string shown;
  };
  // Strings with a NUL inside need their length given. Literals such as "\x9B" "2J" are split
  // because the hex escape would otherwise take in the 2.
  const Case cases[] = {
      {"a plain name", "sf.txt", "sf.txt"},
      {"blanks, quotes and a path", "my dir/it's \"new\".txt", "my dir/it's \"new\".txt"},
      {"printable UTF-8, wide and combining", "Stanisław_東京_e\xCC\x81.txt", "Stanisław_東京_e\xCC\x81.txt"},
      {"the title, erase and a fake prompt", "authors\x1B]2;OWNED\a\x1B[1A\x1B[2K.txt",
       "authors\\033]2;OWNED\\a\\033[1A\\033[2K.txt"},
      {"the letter escapes", std::string("\b\t\n\v\f\r", 6), "\\b\\t\\n\\v\\f\\r"},
      {"other C0 bytes and DEL", std::string("\x01\x1F\x7F", 3), "\\001\\037\\177"},
      {"a NUL inside", std::string("a\0b", 3), "a\\000b"},
      {"a backslash, so no name passes for an escaped one", "a\\033b", "a\\\\033b"},
      {"C1 controls as UTF-8 (CSI, OSC)", "a\xC2\x9B" "2J\xC2\x9D", "a\\302\\2332J\\302\\235"},
      {"C1 controls as bytes", "a\x9B" "2J", "a\\2332J"},
      {"bytes that are no UTF-8", "\xFF\xFE.txt", "\\377\\376.txt"},
      {"a character cut short at the end", "ab\xE2\x82", "ab\\342\\202"},
      {"an overlong form and a surrogate", "\xC0\xAF\xED\xA0\x80", "\\300\\257\\355\\240\\200"},
      {"a bidirectional override", "abc\xE2\x80\xAEtxt.exe", "abc\\342\\200\\256txt.exe"},
      {"the no-break space and U+2028 stay", "a\xC2\xA0" "b\xE2\x80\xA8", "a\xC2\xA0" "b\xE2\x80\xA8"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapedName(c.given), c.shown);
  }
}

// Whatever the bytes, what comes out is printable ASCII or valid UTF-8 with
// no control character in it.
TEST(EscapedName, NoByteOfTheOutputIsAControl) {
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  // In rising order no lead byte meets a continuation byte that could complete it, so the bytes
  // above 0x7F form no valid character. The override at the end is valid UTF-8 but is escaped too,
  // which is why the loop can demand plain ASCII.
  std::string shown = EscapedName(every + every.substr(0x80) + "\xE2\x80\xAE");
  for (unsigned char b : shown) EXPECT_TRUE(b >= 0x20 && b < 0x7F) << static_cast<int>(b);
}

}  // namespace
}  // namespace tomeloom
