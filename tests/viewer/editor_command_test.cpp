/*
 * Checks, through one table, how EditorCommand turns the values of VISUAL and EDITOR, a line
 * number and a file name into the argument words for starting an editor.
 */
#include "viewer/editor_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tomeloom {
namespace {

TEST(EditorCommand, TakesVisualThenEditorThenViAndTheFileAsOneWord) {
  struct Case {
    const char* name;
    const char* visual;
    const char* editor;
    std::string file;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"neither set", nullptr, nullptr, "a.txt", {"vi", "+7", "a.txt"}},
      {"EDITOR", nullptr, "nano", "a.txt", {"nano", "+7", "a.txt"}},
      {"VISUAL first", "vim", "nano", "a.txt", {"vim", "+7", "a.txt"}},
      {"an empty VISUAL is none", " \t", "nano", "a.txt", {"nano", "+7", "a.txt"}},
      {"words split at blanks", "  code\t-w  ", nullptr, "a.txt", {"code", "-w", "+7", "a.txt"}},
      {"the name is never split or read", "vi", nullptr, "my file; $(rm -rf x) *", {"vi", "+7", "my file; $(rm -rf x) *"}},
      {"a name that reads as an option", nullptr, nullptr, "-c", {"vi", "+7", "./-c"}},
      {"or as a line", nullptr, nullptr, "+3", {"vi", "+7", "./+3"}},
      {"a path stays", nullptr, nullptr, "/tmp/-x", {"vi", "+7", "/tmp/-x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EditorCommand(c.visual, c.editor, 7, c.file), c.words);
  }
}

}  // namespace
}  // namespace tomeloom
