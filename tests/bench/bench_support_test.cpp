#include "bench_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/screen.h"

namespace tomeloom::bench {
namespace {

// The benchmarks' files go into a folder of a shared temporary folder, so
// what anyone else put there must never be written through.
class BenchFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* before = std::getenv("TMPDIR");
    if (before) tmpdir_before_ = before;
    had_tmpdir_ = before != nullptr;
    setenv("TMPDIR", folder_.path().c_str(), 1);
  }
  void TearDown() override {
    if (had_tmpdir_) {
      setenv("TMPDIR", tmpdir_before_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  TempFolder folder_;
  std::string tmpdir_before_;
  bool had_tmpdir_ = false;
};

TEST_F(BenchFiles, TheCacheIsAFolderOfTheUsersOwn) {
  std::filesystem::path cache = CacheDir();
  struct stat st;
  ASSERT_EQ(lstat(cache.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
  // A link planted under its name leads somewhere else: refused.
  std::filesystem::remove(cache);
  std::filesystem::create_directory(folder_.path() / "elsewhere");
  std::filesystem::create_directory_symlink("elsewhere", cache);
  EXPECT_THROW(CacheDir(), std::runtime_error);
  EXPECT_THROW(GeneratedLinesFile(1000, 1), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path() / "elsewhere"));
}

TEST_F(BenchFiles, AGeneratedFileIsNewAndWholeAndWritesThroughNothing) {
  const std::filesystem::path cache = CacheDir();
  const std::filesystem::path path = cache / "lines-1000-seed1.txt";
  folder_.Write("precious.txt", "precious");
  // The names a writer might take for its own, and a short file to replace.
  std::filesystem::create_symlink(folder_.path() / "precious.txt", cache / "lines-1000-seed1.txt.part");
  folder_.Write("tomeloom-bench/lines-1000-seed1.txt", "short");
  EXPECT_EQ(GeneratedLinesFile(1000, 1), path);
  EXPECT_EQ(std::filesystem::file_size(path), 1000u);
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(folder_.Read("precious.txt"), "precious");
  const std::string made = folder_.Read("tomeloom-bench/lines-1000-seed1.txt");
  EXPECT_EQ(made.substr(made.size() - 2), "\r\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(cache)) ++entries;
  EXPECT_EQ(entries, 2);  // the file and the planted link

  // A writer that fails: the name keeps its bytes, and nothing is left.
  EXPECT_THROW(WriteGenerated(path,
                              [](std::FILE* out) {
                                std::fputs("half", out);
                                throw std::runtime_error("disk full");
                              }),
               std::runtime_error);
  EXPECT_EQ(folder_.Read("tomeloom-bench/lines-1000-seed1.txt"), made);
  entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(cache)) ++entries;
  EXPECT_EQ(entries, 2);
}

}  // namespace
}  // namespace tomeloom::bench
