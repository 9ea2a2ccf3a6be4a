/*
 * Fills one ViewOptions from two sources in turn: ViewOptionsFrom reads the environment first,
 * then the command line, so a later value replaces an earlier one. TOMELOOM_VIEW is split into
 * words and goes through the same strict parser as the command line, which stops at the first
 * unknown option. LESS goes through a lenient scan that passes over what it does not know and
 * cannot fail. Both ways set single letters through TakeLetter. After a failure the options taken
 * so far stay set.
 */
#include "app/view_options.h"

// less ends a string argument at '$' (its prompts hold blanks), and a number
// at the first byte that is no part of one; what follows is options again.

#include <algorithm>
#include <cctype>

#include "platform/escaped_name.h"

namespace tomeloom {
namespace {

// Letters whose argument TakeLessLetters must jump over, or its text would be read as options: in
// "-PFoo$S" only S counts.
constexpr std::string_view kLessStringOptions = "PptToOkD";
constexpr std::string_view kLessNumberOptions = "bhjxyz#";
constexpr int64_t kMostLine = int64_t{1} << 50;

std::string Unknown(std::string_view option) { return "unknown option '" + EscapedName(option) + "'"; }

// One of the letters; false for one tomeloom-view does not know. on is false
// for less's "-+", which takes a letter back to its default.
bool TakeLetter(char letter, bool on, ViewOptions* options) {
  switch (letter) {
    case 'F':
      options->quit_if_fits = on;
      return true;
    case 'R':  // colour codes are shown as colours in any case
      return true;
    case 'X':
      options->keep_screen = on;
      return true;
    case 'S':
      options->chop = on;
      return true;
    case 'N':
      options->line_numbers = on;
      return true;
    case 'i':
      // Smart case is also the default, so "-+i" and "-i" come to the same.
      options->search_case = SearchCase::kSmart;
      return true;
    case 'I':
      options->search_case = on ? SearchCase::kIgnore : SearchCase::kSmart;
      return true;
    default:
      return false;
  }
}

// "+G", "+F", "+N", "+/text".
bool TakeCommand(std::string_view argument, ViewOptions* options) {
  const std::string_view command = argument.substr(1);
  if (command == "G") {
    options->start = ViewStart::kEnd;
    return true;
  }
  if (command == "F") {
    options->follow = true;
    return true;
  }
  if (command.size() > 1 && command[0] == '/') {
    options->start = ViewStart::kSearch;
    options->start_search = std::string(command.substr(1));
    return true;
  }
  // Fifteen digits at most keep line below 10^15, so the sum cannot overflow. A bare "+" is
  // refused here, and a bare "+/" by the digit test.
  if (command.empty() || command.size() > 15) return false;
  int64_t line = 0;
  for (char c : command) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    line = line * 10 + (c - '0');
  }
  options->start = ViewStart::kLine;
  options->start_line = std::min(std::max<int64_t>(line, 1), kMostLine);
  return true;
}

}  // namespace

bool ParseViewArguments(const std::vector<std::string_view>& arguments, ViewOptions* options,
                        std::string* error) {
  // Both flags last for one call, so a "--" in TOMELOOM_VIEW does not turn the command line's
  // options into files.
  bool options_ended = false;
  bool encoding_next = false;
  for (std::string_view argument : arguments) {
    // Tested before all else, so the value may itself begin with '-'.
    if (encoding_next) {
      options->encoding = std::string(argument);
      encoding_next = false;
      continue;
    }
    if (options_ended || argument.empty() || argument == "-" || (argument[0] != '-' && argument[0] != '+')) {
      options->files.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help" || argument == "-h") {
      options->help = true;
    } else if (argument == "--version") {
      options->version = true;
    } else if (argument == "--mouse") {
      options->mouse = true;
    } else if (argument == "--plain") {
      options->layout = ViewLayout::kPlain;
    } else if (argument == "--frame") {
      options->layout = ViewLayout::kFrame;
    } else if (argument == "--encoding" || argument.substr(0, 11) == "--encoding=") {
      options->encoding_given = true;
      // "--encoding" has 10 characters, and substr(11) would throw; the min gives an empty value
      // instead, which the next argument fills.
      options->encoding = std::string(argument.substr(std::min<size_t>(argument.size(), 11)));
      encoding_next = argument == "--encoding";
    } else if (argument[0] == '+') {
      if (!TakeCommand(argument, options)) {
        *error = Unknown(argument);
        return false;
      }
    } else if (argument.substr(0, 2) == "--") {
      *error = Unknown(argument);
      return false;
    } else {
      // Letters may be joined: "-SN" sets both. "-h" matches only as a whole argument, so "-Sh"
      // fails on h.
      for (char letter : argument.substr(1)) {
        if (!TakeLetter(letter, true, options)) {
          *error = Unknown(std::string("-") + letter);
          return false;
        }
      }
    }
  }
  return true;
}

std::vector<std::string> SplitOptionWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t end = i;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    // Trailing blanks leave an empty word, which is dropped. Quotes have no meaning here.
    if (end > i) words.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

void TakeLessLetters(std::string_view less, ViewOptions* options) {
  size_t i = 0;
  bool on = true;
  while (i < less.size()) {
    const char c = less[i];
    if (std::isspace(static_cast<unsigned char>(c)) || c == '-') {
      // "-+" takes the next letter back; "--name" is one of less's long options.
      if (c == '-' && i + 1 < less.size() && less[i + 1] == '-') {
        while (i < less.size() && !std::isspace(static_cast<unsigned char>(less[i]))) ++i;
        continue;
      }
      // on stays false for one letter only: "-+FS" clears F and sets S.
      if (c == '-' && i + 1 < less.size() && less[i + 1] == '+') {
        on = false;
        i += 2;
        continue;
      }
      ++i;
      continue;
    }
    if (c == '+' && (i == 0 || less[i - 1] != '-')) {
      // A command for less at start: of them only "+F", following, is taken
      // from LESS, as less takes it.
      const size_t from = i;
      while (i < less.size() && !std::isspace(static_cast<unsigned char>(less[i]))) ++i;
      // Only the whole word counts: "+FX" is skipped, X included.
      if (less.substr(from, i - from) == "+F") options->follow = true;
      continue;
    }
    ++i;
    if (kLessStringOptions.find(c) != std::string_view::npos) {
      while (i < less.size() && less[i] != '$') i += less[i] == '\\' && i + 1 < less.size() ? 2 : 1;
      // Steps over the '$'; without one the argument has run to the end of the text.
      if (i < less.size()) ++i;
    } else if (kLessNumberOptions.find(c) != std::string_view::npos) {
      while (i < less.size() && less[i] == ' ') ++i;
      // In "-x4,8R" this stops at R, which is then read as a letter.
      while (i < less.size() && (std::isdigit(static_cast<unsigned char>(less[i])) || less[i] == ',' ||
                                 less[i] == '.' || less[i] == '-')) {
        ++i;
      }
    } else {
      // The result is dropped on purpose: an unknown letter is no error in LESS.
      TakeLetter(c, on, options);
    }
    on = true;
  }
}

bool ViewOptionsFrom(const char* tomeloom_view, const char* less, const std::vector<std::string_view>& arguments,
                     ViewOptions* options, std::string* error) {
  if (tomeloom_view != nullptr) {
    const std::vector<std::string> words = SplitOptionWords(tomeloom_view);
    // These views point into words, which must outlive the parse.
    const std::vector<std::string_view> views(words.begin(), words.end());
    if (!ParseViewArguments(views, options, error)) {
      *error = "TOMELOOM_VIEW: " + *error;
      return false;
    }
    if (!options->files.empty()) {
      *error = "TOMELOOM_VIEW: '" + EscapedName(options->files[0]) + "' is no option";
      return false;
    }
  } else if (less != nullptr) {
    TakeLessLetters(less, options);
  }
  // Letters here only switch on, so a chop set by the environment stays.
  return ParseViewArguments(arguments, options, error);
}

}  // namespace tomeloom
