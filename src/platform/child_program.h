// Another program run in the foreground on the same terminal, as a pager
// runs an editor.
#pragma once

#include <string>
#include <vector>

namespace tomeloom {

// Runs the program words[0] (looked for on PATH where it holds no '/') with
// the other words as its arguments, each passed as it is: no shell reads
// them. Waits until it ends; meanwhile Ctrl+C and Ctrl+\ are the child's
// alone, and a stop of the child (Ctrl+Z) stops this process too, so that
// the shell sees the job stopped. Gives the child's exit status (128 + the
// signal that killed it), or -1 with *error saying why it could not be run.
int RunForegroundProgram(const std::vector<std::string>& words, std::string* error);

}  // namespace tomeloom
