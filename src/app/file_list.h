// The files tomeloom-view shows in turn: those named on the command line and
// those :e adds after the one shown, as less keeps them. :n, :p and :x pass
// over a file that cannot be opened (it stays in the list, and in the count
// of "(2 of 3)"), and :e of one changes nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "viewer/pager.h"

namespace tomeloom {

// A file passed over, and why it could not be opened.
struct PassedFile {
  std::string name;
  std::string why;
};

class FileList {
 public:
  explicit FileList(std::vector<std::string> names) : names_(std::move(names)) {}

  // Opens name to be shown next: empty when it did, else why it could not.
  using Opener = std::function<std::string(const std::string& name)>;

  size_t size() const { return names_.size(); }
  size_t current() const { return current_; }
  const std::string& Current() const { return names_[current_]; }

  // The name shown, with "(2 of 3)" after it when there are several.
  std::string Title() const;

  // The file the command names becomes the current one, where it opens: kNext
  // the first after the current one that opens, kPrevious the nearest before
  // it that does, kFirst the first of all that does (the current one again
  // when it is the first), kExamine name, put right after the current one.
  // Those that did not open are added to *passed. False when no file was
  // opened, the current one kept; *why then says why ("No next file", or
  // for kExamine the opener's reason).
  bool Take(FileCommand command, const std::string& name, const Opener& open, std::vector<PassedFile>* passed,
            std::string* why);

 private:
  std::vector<std::string> names_;
  size_t current_ = 0;
};

}  // namespace tomeloom
