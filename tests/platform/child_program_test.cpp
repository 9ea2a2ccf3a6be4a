#include "platform/child_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tomeloom {
namespace {

TEST(RunForegroundProgram, GivesTheExitStatusOrWhyItCouldNotRun) {
  std::string error;
  EXPECT_EQ(RunForegroundProgram({"true"}, &error), 0);
  EXPECT_EQ(RunForegroundProgram({"sh", "-c", "exit 3"}, &error), 3);
  // Each word is one argument, as it is: no shell reads it.
  EXPECT_EQ(RunForegroundProgram({"sh", "-c", "test \"$1\" = 'a b;*'", "sh", "a b;*"}, &error), 0);
  EXPECT_EQ(RunForegroundProgram({"sh", "-c", "kill -TERM $$"}, &error), 128 + 15);
  EXPECT_EQ(RunForegroundProgram({"/nonexistent/editor"}, &error), -1);
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_EQ(RunForegroundProgram({}, &error), -1);
}

}  // namespace
}  // namespace tomeloom
