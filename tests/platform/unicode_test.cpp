#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"

namespace tomeloom {
namespace {

const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

TEST(IsUtf8Prefix, StopsAtTheFirstByteThatCannotBelong) {
  struct Case {
    const char* name;
    std::string bytes;
    bool prefix;
  };
  const Case kCases[] = {
      {"any lead alone", "\xF0", true},
      {"a whole character", "\xE2\x96\x93", true},
      {"four bytes begun", "\xF0\x9F\x98", true},
      {"overlong three bytes", "\xE0\x80", false},
      {"a surrogate", "\xED\xA0", false},
      {"past U+10FFFF", "\xF4\x90", false},
      {"no continuation", "\xC3" "a", false},
      {"a continuation byte is no lead", "\x80", false},
      {"longer than the lead says", "\xC3\xA9\x80", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsUtf8Prefix(Bytes(c.bytes), c.bytes.size()), c.prefix);
  }
}

}  // namespace
}  // namespace tomeloom
