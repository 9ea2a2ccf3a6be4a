// The command line of the editor that the pager's v runs, as less forms it:
// `editor +LINE file`, run without a shell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tomeloom {

// visual and editor as $VISUAL and $EDITOR give them (null when unset): the
// first that holds a word, split at blanks and TABs into words ("code -w"
// is a program and its option), else "vi"; then "+line", then file as one
// word of its own, never split or read. A name that begins with '-' or '+'
// is given as "./name", so that no editor reads it as an option.
std::vector<std::string> EditorCommand(const char* visual, const char* editor, int64_t line,
                                       const std::string& file);

}  // namespace tomeloom
