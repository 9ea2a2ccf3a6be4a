/*
 * Tries candidate files through the caller's opener and moves the current index only once one has
 * opened, so a failed command leaves the position as it was.
 */
#include "app/file_list.h"

namespace tomeloom {

std::string FileList::Title() const {
  if (names_.size() < 2) return Current();
  return Current() + " (" + std::to_string(current_ + 1) + " of " + std::to_string(names_.size()) + ")";
}

bool FileList::Take(FileCommand command, const std::string& name, const Opener& open,
                    std::vector<PassedFile>* passed, std::string* why) {
  if (command == FileCommand::kExamine) {
    std::string failed = open(name);
    if (!failed.empty()) {
      *why = std::move(failed);
      return false;
    }
    // With current_ at 0 of three names, the new one takes index 1 and the old second moves to 2.
    names_.insert(names_.begin() + static_cast<std::ptrdiff_t>(current_ + 1), name);
    ++current_;
    return true;
  }
  const bool back = command == FileCommand::kPrevious;
  // Indices as signed steps: the one before the first is -1.
  const long count = static_cast<long>(names_.size());
  // From current_ 0, kPrevious starts at -1, so the loop opens nothing.
  long at = command == FileCommand::kFirst ? 0 : static_cast<long>(current_) + (back ? -1 : 1);
  for (; at >= 0 && at < count; at += back ? -1 : 1) {
    std::string failed = open(names_[static_cast<size_t>(at)]);
    if (failed.empty()) {
      current_ = static_cast<size_t>(at);
      return true;
    }
    // These entries stay in passed even when the search then runs out and returns false.
    passed->push_back({names_[static_cast<size_t>(at)], std::move(failed)});
  }
  *why = back ? "No previous file" : "No next file";
  return false;
}

}  // namespace tomeloom
