// tomeloom-view's options, as pagers are started: from the command line,
// after those of TOMELOOM_VIEW or, without it, the letters of LESS that
// tomeloom-view knows (git sets LESS=FRX for its pager, man-db LESS=-ix8R...).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/text_search.h"

namespace tomeloom {

enum class ViewStart : uint8_t { kTop, kEnd, kLine, kSearch };
// Plain for standard input and framed for a FILE, unless --plain or --frame says.
enum class ViewLayout : uint8_t { kByInput, kPlain, kFrame };

struct ViewOptions {
  bool help = false;
  bool version = false;
  bool mouse = false;            // --mouse
  bool encoding_given = false;   // --encoding=VALUE or --encoding VALUE
  std::string encoding;
  bool quit_if_fits = false;     // -F
  bool keep_screen = false;      // -X: no alternate screen
  bool chop = false;             // -S: long lines chopped in the plain layout too
  bool line_numbers = false;     // -N
  ViewLayout layout = ViewLayout::kByInput;  // --plain, --frame
  bool follow = false;           // +F: following the end from the start
  SearchCase search_case = SearchCase::kSmart;  // -i smart (as without), -I always ignoring
  ViewStart start = ViewStart::kTop;            // +G, +N, +/text
  int64_t start_line = 1;
  std::string start_search;
  std::vector<std::string> files;  // "-" for standard input
};

// Takes arguments (argv[1] on) into options; false with *error saying what is
// wrong ("unknown option '-Q'"). Options and files may come in any order
// until "--", after which every argument is a file.
bool ParseViewArguments(const std::vector<std::string_view>& arguments, ViewOptions* options,
                        std::string* error);

// The words of TOMELOOM_VIEW, split at blanks.
std::vector<std::string> SplitOptionWords(std::string_view text);

// The letters F, R, X, S, N, i and I found in the value of LESS, read as less
// reads it: "-FRX", "FRX", "-R -F", arguments of less's own options skipped
// ("-x8", "-Pprompt$", "-j5"), "-+F" taking F back; and the command "+F".
void TakeLessLetters(std::string_view less, ViewOptions* options);

// The options of the environment, then those of the command line: the
// first with TOMELOOM_VIEW set (possibly empty), else the letters of LESS.
// A file named in TOMELOOM_VIEW is an error.
bool ViewOptionsFrom(const char* tomeloom_view, const char* less, const std::vector<std::string_view>& arguments,
                     ViewOptions* options, std::string* error);

}  // namespace tomeloom
