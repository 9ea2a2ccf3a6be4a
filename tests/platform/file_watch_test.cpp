#include "platform/file_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/screen.h"

namespace tomeloom {
namespace {

FileIdentity File(uint64_t inode, int64_t size, bool regular = true) {
  FileIdentity identity;
  identity.exists = true;
  identity.regular = regular;
  identity.device = 8;
  identity.inode = inode;
  identity.size = size;
  return identity;
}

TEST(FileWatch, GrowthRotationAndTruncationAsAFollowedLogMeetsThem) {
  const FileIdentity none;
  struct Case {
    const char* what;
    FileIdentity open;
    int64_t shown;
    FileIdentity at_name;
    FollowChange change;
  } cases[] = {
      {"nothing new", File(1, 100), 100, File(1, 100), FollowChange::kNone},
      {"lines appended", File(1, 150), 100, File(1, 150), FollowChange::kGrew},
      {"cut short under its name", File(1, 10), 100, File(1, 10), FollowChange::kReopen},
      {"emptied", File(1, 0), 100, File(1, 0), FollowChange::kReopen},
      {"moved away, nothing at the name yet", File(1, 100), 100, none, FollowChange::kNone},
      {"moved away and still written to", File(1, 120), 100, none, FollowChange::kGrew},
      {"a new file at the name", File(1, 120), 100, File(2, 0), FollowChange::kReopen},
      {"a new file at the name, larger", File(1, 100), 100, File(2, 5000), FollowChange::kReopen},
      {"a FIFO at the name is never opened", File(1, 100), 100, File(2, 0, false), FollowChange::kNone},
      {"a folder at the name, the old one grown", File(1, 130), 100, File(2, 4096, false), FollowChange::kGrew},
      {"cut short and moved away: its end again", File(1, 10), 100, none, FollowChange::kGrew},
  };
  for (const Case& c : cases) EXPECT_EQ(FollowChangeOf(c.open, c.shown, c.at_name), c.change) << c.what;
}

TEST(FileWatch, LooksOnlyWhenDueAndTellsOfEachChange) {
  TempFolder folder;
  folder.Write("app.log", "one\n");
  const int fd = open("app.log", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(FileWatchWaitMs(1000), -1);
  EXPECT_FALSE(FileWatchLook(1000));
  WatchFile(fd, "app.log");
  EXPECT_EQ(FileWatchWaitMs(1000), kFileWatchMs);
  EXPECT_EQ(FileWatchWaitMs(1005), kFileWatchMs - 5);
  EXPECT_FALSE(FileWatchLook(1000 + kFileWatchMs));  // due, but nothing changed
  folder.Write("app.log", "one\ntwo\n");
  EXPECT_FALSE(FileWatchLook(1001 + kFileWatchMs));  // not due yet
  EXPECT_TRUE(FileWatchLook(1000 + 2 * kFileWatchMs));
  EXPECT_EQ(IdentityOfFd(fd).size, 8);
  EXPECT_FALSE(FileWatchLook(1000 + 3 * kFileWatchMs));
  // Rotated: moved away, then a new file at the name.
  ASSERT_EQ(std::rename("app.log", "app.log.1"), 0);
  EXPECT_TRUE(FileWatchLook(1000 + 4 * kFileWatchMs));
  EXPECT_FALSE(IdentityOfName("app.log").exists);
  folder.Write("app.log", "");
  EXPECT_TRUE(FileWatchLook(1000 + 5 * kFileWatchMs));
  EXPECT_EQ(FollowChangeOf(IdentityOfFd(fd), 8, IdentityOfName("app.log")), FollowChange::kReopen);
  StopWatchingFile();
  EXPECT_EQ(FileWatchWaitMs(5000), -1);
  close(fd);
}

}  // namespace
}  // namespace tomeloom
