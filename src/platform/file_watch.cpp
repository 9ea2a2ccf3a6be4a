#include "platform/file_watch.h"

#include <sys/stat.h>

namespace tomeloom {
namespace {

struct WatchState {
  bool on = false;
  int fd = -1;
  std::string name;
  FileIdentity open;
  FileIdentity at_name;
  uint64_t next_ms = 0;
};
WatchState watch;

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity identity;
  identity.exists = true;
  identity.regular = S_ISREG(st.st_mode);
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.inode = static_cast<uint64_t>(st.st_ino);
  identity.size = static_cast<int64_t>(st.st_size);
  return identity;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

}  // namespace

FileIdentity IdentityOfFd(int fd) {
  struct stat st;
  return fd >= 0 && fstat(fd, &st) == 0 ? IdentityOf(st) : FileIdentity{};
}

FileIdentity IdentityOfName(const std::string& name) {
  struct stat st;
  return !name.empty() && stat(name.c_str(), &st) == 0 ? IdentityOf(st) : FileIdentity{};
}

FollowChange FollowChangeOf(const FileIdentity& open, int64_t shown_size, const FileIdentity& at_name) {
  if (at_name.exists && at_name.regular && !SameFile(open, at_name)) return FollowChange::kReopen;
  if (!open.exists) return FollowChange::kNone;
  if (open.size < shown_size) return at_name.exists && at_name.regular ? FollowChange::kReopen : FollowChange::kGrew;
  return open.size > shown_size ? FollowChange::kGrew : FollowChange::kNone;
}

void WatchFile(int fd, const std::string& name) {
  watch.on = true;
  watch.fd = fd;
  watch.name = name;
  watch.open = IdentityOfFd(fd);
  watch.at_name = IdentityOfName(name);
  watch.next_ms = 0;
}

void StopWatchingFile() { watch = WatchState{}; }

int FileWatchWaitMs(uint64_t now_ms) {
  if (!watch.on) return -1;
  if (watch.next_ms == 0) watch.next_ms = now_ms + kFileWatchMs;
  return now_ms >= watch.next_ms ? 0 : static_cast<int>(watch.next_ms - now_ms);
}

bool FileWatchLook(uint64_t now_ms) {
  if (!watch.on || FileWatchWaitMs(now_ms) > 0) return false;
  watch.next_ms = now_ms + kFileWatchMs;
  const FileIdentity open = IdentityOfFd(watch.fd);
  const FileIdentity at_name = IdentityOfName(watch.name);
  const bool changed = open.size != watch.open.size || !(at_name == watch.at_name);
  watch.open = open;
  watch.at_name = at_name;
  return changed;
}

}  // namespace tomeloom
