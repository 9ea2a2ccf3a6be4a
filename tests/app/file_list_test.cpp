/*
 * Checks how a list of files moves between its names, with an opener that fails for chosen ones. A
 * move tries names in turn until one opens, puts the failures in passed and leaves the current
 * file alone if none does. The tests run one list through several commands in a row, so a result
 * depends on the position the command before it left.
 */
#include "app/file_list.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tomeloom {
namespace {

// Opens every name but those in missing, and keeps the order of the opens.
struct Opener {
  explicit Opener(std::set<std::string> names) : missing(std::move(names)) {}
  std::set<std::string> missing;
  std::vector<std::string> tried;
  FileList::Opener Get() {
    // The function keeps a pointer to this Opener, which must outlive it. An empty answer means
    // the file opened; other text is the reason it did not.
    return [this](const std::string& name) {
      tried.push_back(name);
      return missing.count(name) ? std::string("No such file or directory") : std::string();
    };
  }
};

std::string Passed(const std::vector<PassedFile>& passed) {
  std::string text;
  for (const PassedFile& file : passed) text += file.name + "; ";
  return text;
}

TEST(FileList, NextPreviousAndFirstPassOverWhatCannotBeOpened) {
  Opener opener({"b", "d"});
  FileList list({"a", "b", "c", "d"});
  EXPECT_EQ(list.Title(), "a (1 of 4)");
  std::vector<PassedFile> passed;
  std::string why;
  ASSERT_TRUE(list.Take(FileCommand::kNext, "", opener.Get(), &passed, &why));
  EXPECT_EQ(list.Title(), "c (3 of 4)");
  EXPECT_EQ(Passed(passed), "b; ");
  EXPECT_EQ(passed[0].why, "No such file or directory");
  passed.clear();
  // Past the last one that opens: the current one stays.
  EXPECT_FALSE(list.Take(FileCommand::kNext, "", opener.Get(), &passed, &why));
  EXPECT_EQ(why, "No next file");
  EXPECT_EQ(Passed(passed), "d; ");
  EXPECT_EQ(list.current(), 2u);
  passed.clear();
  // From c this passes over b again and lands on a, the first file, so the next kPrevious has
  // nothing to try.
  ASSERT_TRUE(list.Take(FileCommand::kPrevious, "", opener.Get(), &passed, &why));
  EXPECT_EQ(list.Current(), "a");
  EXPECT_FALSE(list.Take(FileCommand::kPrevious, "", opener.Get(), &passed, &why));
  EXPECT_EQ(why, "No previous file");
  // :x on the first file opens it again.
  opener.tried.clear();
  ASSERT_TRUE(list.Take(FileCommand::kFirst, "", opener.Get(), &passed, &why));
  EXPECT_EQ(opener.tried, std::vector<std::string>{"a"});
  // At start the first that opens is the first shown.
  FileList start({"b", "d", "c"});
  passed.clear();
  ASSERT_TRUE(start.Take(FileCommand::kFirst, "", opener.Get(), &passed, &why));
  EXPECT_EQ(start.Title(), "c (3 of 3)");
  EXPECT_EQ(Passed(passed), "b; d; ");
  FileList none({"b"});
  EXPECT_FALSE(none.Take(FileCommand::kFirst, "", opener.Get(), &passed, &why));
}

TEST(FileList, ExamineAddsAfterTheOneShownOrChangesNothing) {
  Opener opener({"gone"});
  FileList list({"a", "b", "c"});
  std::vector<PassedFile> passed;
  std::string why;
  ASSERT_TRUE(list.Take(FileCommand::kNext, "", opener.Get(), &passed, &why));
  // The new name goes in behind b, the one shown, giving a, b, new, c: hence 3 of 4.
  ASSERT_TRUE(list.Take(FileCommand::kExamine, "new", opener.Get(), &passed, &why));
  EXPECT_EQ(list.Title(), "new (3 of 4)");
  ASSERT_TRUE(list.Take(FileCommand::kNext, "", opener.Get(), &passed, &why));
  EXPECT_EQ(list.Title(), "c (4 of 4)");
  // A name that fails isn't added: the count stays 4, and the reason comes back in why, with
  // passed left empty.
  EXPECT_FALSE(list.Take(FileCommand::kExamine, "gone", opener.Get(), &passed, &why));
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_EQ(list.Title(), "c (4 of 4)");
  EXPECT_TRUE(passed.empty());
  FileList one({"only"});
  EXPECT_EQ(one.Title(), "only");
}

}  // namespace
}  // namespace tomeloom
