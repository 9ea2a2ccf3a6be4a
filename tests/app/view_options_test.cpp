/*
 * Parses pager options from two environment strings and an argument list, then compares the
 * outcome as one line of text. Each table row goes through Parsed, which fills a fresh ViewOptions
 * and hands it to Summary, or returns the error text instead. As a row compares the whole line, an
 * option that Summary prints and the row did not expect fails it too.
 */
#include "app/view_options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tomeloom {
namespace {

// The options as one line: the letters set, the start, the files.
std::string Summary(const ViewOptions& o) {
  std::string s;
  // The letters come out in this fixed order, whatever order they were given in. "-FRX" gives
  // "FX", as R leaves no mark here.
  if (o.quit_if_fits) s += 'F';
  if (o.keep_screen) s += 'X';
  if (o.chop) s += 'S';
  if (o.line_numbers) s += 'N';
  // Only kIgnore prints, so "-I" followed by "-i" reads the same as no option at all.
  if (o.search_case == SearchCase::kIgnore) s += 'I';
  if (o.follow) s += "+F";
  if (o.mouse) s += " mouse";
  if (o.layout == ViewLayout::kPlain) s += " plain";
  if (o.layout == ViewLayout::kFrame) s += " frame";
  // The flag decides, not the text: "--encoding" as the last argument gives " encoding " with
  // nothing after it.
  if (o.encoding_given) s += " encoding " + o.encoding;
  switch (o.start) {
    case ViewStart::kTop:
      break;
    case ViewStart::kEnd:
      s += " end";
      break;
    case ViewStart::kLine:
      s += " line " + std::to_string(o.start_line);
      break;
    case ViewStart::kSearch:
      s += " /" + o.start_search;
      break;
  }
  // The brackets keep an empty file name visible: one empty argument gives " []", no arguments
  // give "".
  for (const std::string& file : o.files) s += " [" + file + "]";
  return s;
}

// A null pointer stands for an unset variable, which differs from an empty one: with "FRX" in
// less, a null tomeloom_view gives "FX" and "" gives "".
std::string Parsed(const char* tomeloom_view, const char* less, std::vector<std::string_view> arguments) {
  ViewOptions options;
  std::string error;
  if (!ViewOptionsFrom(tomeloom_view, less, arguments, &options, &error)) return "error: " + error;
  return Summary(options);
}

TEST(ViewOptions, CommandLinesAsPagersAreStarted) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string expected;
  } cases[] = {
      {{}, ""},
      {{"file"}, " [file]"},
      {{"-FRX", "a.txt"}, "FX [a.txt]"},
      {{"-F", "-R", "-X", "-S", "-N", "-I"}, "FXSNI"},
      {{"-I", "-i"}, ""},  // the last of the two
      {{"+G", "x"}, " end [x]"},
      {{"+120", "x"}, " line 120 [x]"},
      {{"+0"}, " line 1"},
      {{"+/needle here"}, " /needle here"},
      {{"+F"}, "+F"},
      {{"x", "--mouse"}, " mouse [x]"},
      {{"--plain", "x"}, " plain [x]"},
      {{"--plain", "--frame"}, " frame"},  // the last of the two
      {{"-", "-F"}, "F [-]"},
      {{"--", "-F", "+G"}, " [-F] [+G]"},
      {{""}, " []"},
      {{"-FQ"}, "error: unknown option '-Q'"},
      {{"--bogus"}, "error: unknown option '--bogus'"},
      {{"+x"}, "error: unknown option '+x'"},
      {{"+/"}, "error: unknown option '+/'"},
      {{"+12a"}, "error: unknown option '+12a'"},
      {{"--encoding=cp437", "f"}, " encoding cp437 [f]"},
      {{"--encoding", "utf-8", "f"}, " encoding utf-8 [f]"},
      {{"--encoding"}, " encoding "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parsed(nullptr, nullptr, c.arguments), c.expected) << c.expected;
  }
}

// Unknown letters are skipped in LESS but are errors in TOMELOOM_VIEW. A letter's number ends at
// its last digit, so in "-j5X" the X still counts.
TEST(ViewOptions, LettersOfLessAndTomeloomView) {
  struct Case {
    const char* tomeloom_view;
    const char* less;
    std::string expected;
  } cases[] = {
      {nullptr, "FRX", "FX"},
      {nullptr, "-FRX", "FX"},
      {nullptr, "-R -F", "F"},
      {nullptr, "-SNI", "SNI"},
      {nullptr, "-qMe", ""},  // less's own letters only
      // man-db's: the prompt holds N and F, up to each '$'.
      {nullptr, "-ix8RmPm Manual page ls(1) ?ltline %lt?L/%L.:$PM Next Foo ?e(END) $", ""},
      {nullptr, "-j5X -x4,8F -b10S", "FXS"},
      {nullptr, "-F -+F", ""},
      {nullptr, "--quit-if-one-screen -X", "X"},  // long options are less's
      {nullptr, "+Gg -X", "X"},
      {nullptr, "-R +F", "+F"},  // following, the one command taken from LESS
      {nullptr, "-Pprompt \\$ still$N", "N"},
      // TOMELOOM_VIEW, even empty, leaves LESS alone.
      {"", "FRX", ""},
      {"-X +G", "F", "X end"},
      {"  --mouse\t-N ", nullptr, "N mouse"},
      {"--frame", nullptr, " frame"},
      {"-Q", nullptr, "error: TOMELOOM_VIEW: unknown option '-Q'"},
      {"-F notes.txt", nullptr, "error: TOMELOOM_VIEW: 'notes.txt' is no option"},
  };
  for (const Case& c : cases) {
    // The message swaps null for "-", as streaming a null char pointer is undefined.
    EXPECT_EQ(Parsed(c.tomeloom_view, c.less, {}), c.expected)
        << (c.tomeloom_view ? c.tomeloom_view : "-") << " / " << (c.less ? c.less : "-");
  }
  // The command line comes after the environment.
  EXPECT_EQ(Parsed("-F", nullptr, {"+/x", "f"}), "F /x [f]");
  EXPECT_EQ(Parsed(nullptr, "I", {"-i"}), "");
}

}  // namespace
}  // namespace tomeloom
