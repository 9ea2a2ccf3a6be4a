// A file being followed to its end (tomeloom-view's F): the key wait looks at
// it when the kernel tells of a change (inotify, on the file and on its
// folder, for a new file under its name), and besides every
// kFileWatchSafetyMs, for what inotify does not see (a network file
// system's writers elsewhere); every kFileWatchMs where inotify cannot watch
// it. The program hears of a change as kKeyInputGrew, as of a pipe's growth.
// A look is two stat calls; an idle follow wakes the program once a second.
// A pipe needs no watch, since the key wait wakes on its input.
//
// What the program then does is decided by FollowChangeOf: a file that grew
// is shown to its new end; one cut shorter, or a name that opens another file
// now (a log rotated: moved away, a new one made under its name), is opened
// again by name and followed from its start. A name that opens nothing (the
// log moved away, the new one not yet made) keeps the open file followed.
#pragma once

#include <cstdint>
#include <string>

namespace tomeloom {

constexpr int kFileWatchMs = 20;
constexpr int kFileWatchSafetyMs = 1000;

// What a descriptor or a name opens, as stat tells it; exists false when the
// name opens nothing (or the descriptor is bad).
struct FileIdentity {
  bool exists = false;
  bool regular = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOfFd(int fd);
FileIdentity IdentityOfName(const std::string& name);

enum class FollowChange : uint8_t {
  kNone,    // nothing to show
  kGrew,    // the open file's size changed: its end shown again
  kReopen,  // open the name again and follow it from its start
};

// open: the followed file as its descriptor tells now; shown_size: its size
// when it was last shown; at_name: what its name opens now. Only a regular
// file at the name is opened again: a FIFO there would keep the open waiting.
FollowChange FollowChangeOf(const FileIdentity& open, int64_t shown_size, const FileIdentity& at_name);

// Starts looking at the file open on fd, whose name is name (empty: the
// descriptor only); a later call replaces it.
void WatchFile(int fd, const std::string& name);
void StopWatchingFile();

// Milliseconds until the next look is due (0 when it is), now_ms on the
// console's clock; -1 when no file is watched.
int FileWatchWaitMs(uint64_t now_ms);

// Looks at the file when a look is due; true when its size, or what its name
// opens, changed since the last look.
bool FileWatchLook(uint64_t now_ms);

// The descriptor that becomes readable when the kernel tells of a change to
// the watched file or its folder; -1 when there is none (no file watched,
// or inotify could not watch it).
int FileWatchFd();

// After FileWatchFd was readable: takes what it told and looks at once; true
// as FileWatchLook.
bool FileWatchWoken(uint64_t now_ms);

}  // namespace tomeloom
