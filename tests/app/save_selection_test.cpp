#include <gtest/gtest.h>

#include "app/record_frame.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/program_ended.h"
#include "platform/script_host.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

const char kRecord[] = "Heading\r\n\xFF\x1C[End of record]\r\n";

std::vector<KeyCode> Then(std::vector<KeyCode> keys, std::initializer_list<KeyCode> more) {
  keys.insert(keys.end(), more);
  return keys;
}

struct SaveCase {
  const char* name;
  std::vector<KeyCode> keys;
  bool existing_target;          // a file "KEEP.TXT" is there already
  bool error_shown;
  std::vector<std::string> files;  // the folder afterwards
};

TEST(SaveLastSelection, RenamesOrShowsTheErrorAndLosesNothing) {
  const SaveCase cases[] = {
      {"the preset accepted", {kKeyEnter, kKeyEnter}, false, true, {"$tmp.txt"}},
      {"a new name", Then(TypedKeys("KEEP.TXT"), {kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyEnter}),
       false, false, {"KEEP.TXT"}},
      {"Esc after a new name saves all the same",
       Then(TypedKeys("KEEP.TXT"), {kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyEsc}), false, false,
       {"KEEP.TXT"}},
      {"the name of an existing file",
       Then(TypedKeys("KEEP.TXT"), {kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyEnter, kKeyEnter}), true,
       true, {"$tmp.txt", "KEEP.TXT"}},
      {"a name with a code page 437 letter",
       Then({0x0082}, {kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyDel, AsciiKey('x'), kKeyEnter}), false, false,
       {"\xC3\xA9x"}},
      {"an all-blank name", {kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyEnter, kKeyEnter}, false, true,
       {"$tmp.txt"}},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write("$tmp.txt", kRecord);
    if (c.existing_target) folder.Write("KEEP.TXT", "precious");
    StartScripted(c.keys);
    CurrentAttribute = 0x70;
    SaveLastSelection();
    EXPECT_EQ(ScriptKeysLeft(), 0u);  // the error waited for its key, and only then
    EXPECT_EQ(folder.Files(), c.files);
    if (c.error_shown) {
      EXPECT_EQ(RowText(9, 10, 26), "      Error      ");
      EXPECT_TRUE(SpanHasAttribute(9, 10, 26, 0x4F));
      EXPECT_EQ(folder.Read("$tmp.txt"), kRecord);
    } else {
      EXPECT_EQ(folder.Read(c.files[0]), kRecord);
      EXPECT_NE(RowText(9, 10, 26), "      Error      ");
    }
    if (c.existing_target) {
      EXPECT_EQ(folder.Read("KEEP.TXT"), "precious");
    }
    EXPECT_EQ(CurrentAttribute, 0x70);
  }
}

TEST(SaveLastSelection, FailsASecondTimeWithoutANewRecord) {
  TempFolder folder;
  folder.Write("$tmp.txt", kRecord);
  std::vector<KeyCode> keys = Then(TypedKeys("A.TXT"), {kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyEnter});
  std::vector<KeyCode> again = Then(TypedKeys("B.TXT"), {kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyEnter, kKeyEnter});
  keys.insert(keys.end(), again.begin(), again.end());
  StartScripted(keys);
  SaveLastSelection();
  SaveLastSelection();
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"A.TXT"});
  EXPECT_EQ(RowText(9, 10, 26), "      Error      ");
}

}  // namespace
}  // namespace tomeloom
