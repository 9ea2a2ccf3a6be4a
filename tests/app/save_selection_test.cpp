/*
 * Checks that saving the last selection renames "$tmp.txt" to a typed name, or shows an error and
 * leaves the files as they were. A test scripts the keys first, has ExtractTheRecord make the
 * selection file, changes the folder if the case asks for it and calls SaveLastSelection. The
 * record comes from a real extraction, because a "$tmp.txt" that another program has written since
 * must be refused. The folder and the screen are compared afterwards.
 */
#include <cstdio>

#include <gtest/gtest.h>

#include "app/catalogue.h"
#include "app/extract.h"
#include "app/record_frame.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/program_ended.h"
#include "platform/script_host.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

const char kRecord[] = "Heading\r\n\xFF\x1C[End of record]\r\n";

// "$tmp.txt" as the program writes it: by extracting the record.
void ExtractTheRecord(const TempFolder& folder) {
  // This file stays in the folder, so "sf.txt" is in every list of files expected below.
  folder.Write("sf.txt", "Heading\r\n\xFB\xFC\r\n");
  BindFile(DataFile, ShortString("sf.txt"));
  OpenForReading(DataFile);
  FillCatalogue();
  // Has to follow FillCatalogue, which fills in the table's own start line; the second call below
  // puts that back.
  StartLine[1] = 2;
  ExtractRecord(1);
  CloseFile(DataFile);
  FillCatalogue();
  ASSERT_EQ(IoStatus, 0);
  ASSERT_EQ(folder.Read("$tmp.txt"), kRecord);
}

// Another program in the same folder writes its own record meanwhile, as this
// one does: a new file renamed over the name.
void AnotherProgramWrites(const TempFolder& folder) {
  folder.Write("theirs.tmp", "Their record\r\n");
  ASSERT_EQ(std::rename("theirs.tmp", "$tmp.txt"), 0);
}

std::vector<KeyCode> Then(std::vector<KeyCode> keys, std::initializer_list<KeyCode> more) {
  keys.insert(keys.end(), more);
  return keys;
}

struct SaveCase {
  const char* name;
  std::vector<KeyCode> keys;
  bool existing_target;          // a file "KEEP.TXT" is there already
  bool written_since;            // another program has written "$tmp.txt" since
  bool error_shown;
  std::vector<std::string> files;  // the folder afterwards
};

TEST(SaveLastSelection, RenamesOrShowsTheErrorAndLosesNothing) {
  // Typed letters go in before the preset, which is five characters long, so five Del keys clear
  // it. In the cases with an error the last Enter answers the error itself. Where the save
  // succeeds there is a single Enter or Esc, since a key left over fails the test.
  const SaveCase cases[] = {
      {"the preset accepted", {kKeyEnter, kKeyEnter}, false, false, true, {"$tmp.txt", "sf.txt"}},
      {"a new name", Then(TypedKeys("KEEP.TXT"), {kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyEnter}),
       false, false, false, {"KEEP.TXT", "sf.txt"}},
      {"Esc after a new name saves all the same",
       Then(TypedKeys("KEEP.TXT"), {kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyEsc}), false, false, false,
       {"KEEP.TXT", "sf.txt"}},
      {"the name of an existing file",
       Then(TypedKeys("KEEP.TXT"), {kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyEnter, kKeyEnter}), true,
       false, true, {"$tmp.txt", "KEEP.TXT", "sf.txt"}},
      {"a name with a code page 437 letter",
       Then({0x0082}, {kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyDel, AsciiKey('x'), kKeyEnter}), false, false,
       false, {"sf.txt", "\xC3\xA9x"}},
      {"an all-blank name", {kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyEnter, kKeyEnter}, false, false,
       true, {"$tmp.txt", "sf.txt"}},
      {"another program's record written since",
       Then(TypedKeys("KEEP.TXT"), {kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyEnter, kKeyEnter}), false,
       true, true, {"$tmp.txt", "sf.txt"}},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    StartScripted(c.keys);
    ExtractTheRecord(folder);
    if (c.existing_target) folder.Write("KEEP.TXT", "precious");
    if (c.written_since) AnotherProgramWrites(folder);
    CurrentAttribute = 0x70;
    SaveLastSelection();
    EXPECT_EQ(ScriptKeysLeft(), 0u);  // the error waited for its key, and only then
    EXPECT_EQ(folder.Files(), c.files);
    if (c.error_shown) {
      EXPECT_EQ(RowText(9, 10, 26), "      Error      ");
      EXPECT_TRUE(SpanHasAttribute(9, 10, 26, 0x4F));
      EXPECT_EQ(folder.Read("$tmp.txt"), c.written_since ? "Their record\r\n" : kRecord);
    } else {
      // The list is in byte order, so the saved file comes before "sf.txt" as KEEP.TXT but after
      // it when its name begins with 0xC3.
      EXPECT_EQ(folder.Read(c.files[0] == "sf.txt" ? c.files[1] : c.files[0]), kRecord);
      EXPECT_NE(RowText(9, 10, 26), "      Error      ");
    }
    if (c.existing_target) {
      EXPECT_EQ(folder.Read("KEEP.TXT"), "precious");
    }
    EXPECT_EQ(CurrentAttribute, 0x70);
  }
}

// With a UTF-8 catalogue the name is typed in any letters and written in
// UTF-8.
TEST(SaveLastSelection, KeepsARecordUnderACyrillicName) {
  TempFolder folder;
  // One Del takes the first character of the preset and leaves .TXT, which becomes the end of the
  // new name.
  StartScripted({ScriptCharacter(U'\u041B'), ScriptCharacter(U'\u0415'), ScriptCharacter(U'\u041C'), kKeyDel,
                 kKeyEnter});
  ExtractTheRecord(folder);
  IndexedCatalogue catalogue;
  catalogue.host_name = "own.txt";
  catalogue.utf8 = true;
  catalogue.rows.push_back({" \u041B\u0435\u043C", 2, 0});
  // The switch comes after the extraction, which is done with the built-in catalogue.
  UseIndexedCatalogue(catalogue);
  SaveLastSelection();
  UseBuiltInCatalogue();
  EXPECT_EQ(folder.Files(), (std::vector<std::string>{"sf.txt", "\u041B\u0415\u041C.TXT"}));
  EXPECT_EQ(folder.Read("\u041B\u0415\u041C.TXT"), kRecord);
}

TEST(SaveLastSelection, FailsASecondTimeWithoutANewRecord) {
  TempFolder folder;
  std::vector<KeyCode> keys = Then(TypedKeys("A.TXT"), {kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyEnter});
  // The second round has one Enter more than the first, for the error: the first save renamed
  // "$tmp.txt" away, so there is nothing left to rename and no B.TXT appears.
  std::vector<KeyCode> again = Then(TypedKeys("B.TXT"), {kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyDel, kKeyEnter, kKeyEnter});
  keys.insert(keys.end(), again.begin(), again.end());
  StartScripted(keys);
  ExtractTheRecord(folder);
  SaveLastSelection();
  SaveLastSelection();
  EXPECT_EQ(folder.Files(), (std::vector<std::string>{"A.TXT", "sf.txt"}));
  EXPECT_EQ(RowText(9, 10, 26), "      Error      ");
}

}  // namespace
}  // namespace tomeloom
