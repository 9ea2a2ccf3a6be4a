/*
 * Splits the editor setting into words with a stateless helper, then appends the line and file
 * arguments to that list.
 */
#include "viewer/editor_command.h"

namespace tomeloom {

namespace {

std::vector<std::string> Words(const char* text) {
  std::vector<std::string> words;
  if (text == nullptr) return words;
  std::string word;
  // The closing NUL ends a word as a blank does, so the last one is pushed before the break.
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == '\t' || *p == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*p == '\0') break;
    } else {
      word += *p;
    }
  }
  return words;
}

}  // namespace

std::vector<std::string> EditorCommand(const char* visual, const char* editor, int64_t line,
                                       const std::string& file) {
  std::vector<std::string> words = Words(visual);
  // A value of blanks alone yields no words, so it falls through like an unset one.
  if (words.empty()) words = Words(editor);
  if (words.empty()) words.push_back("vi");
  words.push_back("+" + std::to_string(line));
  // The empty check guards file[0]; "+x" becomes "./+x", while "/a" stays.
  const bool reads_as_option = !file.empty() && (file[0] == '-' || file[0] == '+');
  words.push_back(reads_as_option ? "./" + file : file);
  return words;
}

}  // namespace tomeloom
