/*
 * Tells whether one followed file has changed, using a single shared watch state. WatchFile
 * records what the descriptor and the name open at that moment, and each look takes both
 * identities afresh, compares them with the stored pair and stores the new one. A look comes when
 * the timer is due or when inotify wakes the caller, and the timer runs slower while inotify
 * works. Deciding what a change means is left to FollowChangeOf, which keeps no state.
 */
#include "platform/file_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tomeloom {
namespace {

struct WatchState {
  bool on = false;
  int fd = -1;
  std::string name;
  FileIdentity open;
  FileIdentity at_name;
  uint64_t next_ms = 0;
  int events = -1;  // inotify's descriptor, while a file is watched through it
};
WatchState watch;

// The open file by its descriptor, which stays the file whatever is done to
// its name; and the folder of its name, for a file made or moved there.
constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
constexpr uint32_t kFolderEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

// The caller owns the descriptor returned and must close it; on -1 nothing stays open.
int WatchEvents(int fd, const std::string& name) {
  const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (events < 0) return -1;
  const std::string open_file = "/proc/self/fd/" + std::to_string(fd);
  if (inotify_add_watch(events, open_file.c_str(), kFileEvents) < 0) {
    close(events);
    return -1;
  }
  // A name of /proc/self/fd names the descriptor, never a folder's entry.
  if (!name.empty() && name.rfind("/proc/", 0) != 0) {
    const size_t slash = name.rfind('/');
    // "a.log" gives ".", "/a.log" gives "/", and "/var/log/a.log" gives "/var/log".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    if (inotify_add_watch(events, folder.c_str(), kFolderEvents) < 0) {
      close(events);  // a new file under the name would go unseen: look at it often instead
      return -1;
    }
  }
  return events;
}

int Interval() { return watch.events >= 0 ? kFileWatchSafetyMs : kFileWatchMs; }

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
  // Inode numbers are unique only within one device, so both must match.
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
  // Tested first, so a new file under the name wins even when the old one has also grown.
  if (at_name.exists && at_name.regular && !SameFile(open, at_name)) return FollowChange::kReopen;
  if (!open.exists) return FollowChange::kNone;
  // With 500 bytes shown and 200 left, the name is opened again if it gives a regular file;
  // otherwise the open file's end is shown.
  if (open.size < shown_size) return at_name.exists && at_name.regular ? FollowChange::kReopen : FollowChange::kGrew;
  return open.size > shown_size ? FollowChange::kGrew : FollowChange::kNone;
}

void WatchFile(int fd, const std::string& name) {
  StopWatchingFile();
  watch.events = WatchEvents(fd, name);
  watch.on = true;
  watch.fd = fd;
  watch.name = name;
  watch.open = IdentityOfFd(fd);
  watch.at_name = IdentityOfName(name);
  // Zero means no look is scheduled yet: the first FileWatchWaitMs sets the time from its caller's
  // clock.
  watch.next_ms = 0;
}

void StopWatchingFile() {
  if (watch.events >= 0) close(watch.events);
  watch = WatchState{};
}

int FileWatchWaitMs(uint64_t now_ms) {
  if (!watch.on) return -1;
  if (watch.next_ms == 0) watch.next_ms = now_ms + Interval();
  // Comparing first keeps the unsigned subtraction from wrapping.
  return now_ms >= watch.next_ms ? 0 : static_cast<int>(watch.next_ms - now_ms);
}

bool FileWatchLook(uint64_t now_ms) {
  if (!watch.on || FileWatchWaitMs(now_ms) > 0) return false;
  watch.next_ms = now_ms + Interval();
  const FileIdentity open = IdentityOfFd(watch.fd);
  const FileIdentity at_name = IdentityOfName(watch.name);
  const bool changed = open.size != watch.open.size || !(at_name == watch.at_name);
  watch.open = open;
  watch.at_name = at_name;
  return changed;
}

int FileWatchFd() { return watch.on ? watch.events : -1; }

bool FileWatchWoken(uint64_t now_ms) {
  if (!watch.on || watch.events < 0) return false;
  // The events' contents are not examined; reading until none is left keeps the descriptor from
  // waking the caller again for the same ones.
  alignas(struct inotify_event) char buffer[4096];
  bool told = false;
  while (read(watch.events, buffer, sizeof buffer) > 0) told = true;
  if (!told) return false;
  // Makes the look due now, since FileWatchLook returns false before its time.
  watch.next_ms = now_ms;
  return FileWatchLook(now_ms);
}

}  // namespace tomeloom
