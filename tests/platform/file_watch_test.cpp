#include "platform/file_watch.h"

#include <fcntl.h>
#include <poll.h>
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

// What the key wait sees of a watched log: the kernel's word of a change
// (where inotify watches, as on the test's folder), and a look when due.
TEST(FileWatch, TellsOfEachChangeOfTheFileAndOfItsName) {
  TempFolder folder;
  folder.Write("app.log", "one\n");
  const int fd = open("app.log", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(FileWatchWaitMs(1000), -1);
  EXPECT_EQ(FileWatchFd(), -1);
  EXPECT_FALSE(FileWatchLook(1000));
  WatchFile(fd, "app.log");
  ASSERT_GE(FileWatchFd(), 0);
  const auto told = [] {
    struct pollfd ready = {FileWatchFd(), POLLIN, 0};
    return poll(&ready, 1, 1000) == 1;
  };
  // Only the safety look's period, with the kernel watching.
  EXPECT_EQ(FileWatchWaitMs(1000), kFileWatchSafetyMs);
  EXPECT_EQ(FileWatchWaitMs(1005), kFileWatchSafetyMs - 5);
  EXPECT_FALSE(FileWatchLook(1000));  // not due
  EXPECT_FALSE(FileWatchLook(1000 + kFileWatchSafetyMs));  // due, but nothing changed
  uint64_t now = 1000 + kFileWatchSafetyMs;
  folder.Write("app.log", "one\ntwo\n");
  ASSERT_TRUE(told());
  EXPECT_TRUE(FileWatchWoken(++now));
  EXPECT_EQ(IdentityOfFd(fd).size, 8);
  EXPECT_FALSE(FileWatchWoken(++now));  // all taken
  // Rotated: moved away, then a new file at the name.
  ASSERT_EQ(std::rename("app.log", "app.log.1"), 0);
  ASSERT_TRUE(told());
  EXPECT_TRUE(FileWatchWoken(++now));
  EXPECT_FALSE(IdentityOfName("app.log").exists);
  folder.Write("app.log", "");
  ASSERT_TRUE(told());
  EXPECT_TRUE(FileWatchWoken(++now));
  EXPECT_EQ(FollowChangeOf(IdentityOfFd(fd), 8, IdentityOfName("app.log")), FollowChange::kReopen);
  StopWatchingFile();
  EXPECT_EQ(FileWatchWaitMs(5000), -1);
  EXPECT_EQ(FileWatchFd(), -1);
  close(fd);
}

// Without a name the descriptor is watched alone; a change found by a look
// is told once.
TEST(FileWatch, ALookFindsAChangeOnce) {
  TempFolder folder;
  folder.Write("in.txt", "a\n");
  const int fd = open("in.txt", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  WatchFile(fd, "");
  const int period = FileWatchWaitMs(0);
  EXPECT_TRUE(period == kFileWatchSafetyMs || period == kFileWatchMs) << period;
  folder.Write("in.txt", "a\nb\n");
  EXPECT_TRUE(FileWatchLook(static_cast<uint64_t>(period)));
  EXPECT_FALSE(FileWatchLook(2 * static_cast<uint64_t>(period)));
  StopWatchingFile();
  close(fd);
}

}  // namespace
}  // namespace tomeloom
