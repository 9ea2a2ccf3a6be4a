/*
 * Runs the file services on real files: text read and written by lines, blocks read at an offset,
 * whole files replaced, renamed and compared. A test binds a name to a file object, opens it,
 * works on it and closes it, while failures collect in the shared IoStatus, which TakeIoStatus
 * hands over. TempFolder's folder is the current one, so bare names reach the files in it. The
 * checks look at the status and also at what is left on disk. The last tests run the services in a
 * forked child, so that a signal can reach a call that is blocked.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "platform/program_ended.h"
#include "platform/signals.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

// Makes max_lines reads however short the text is, so the result also holds the reads past the
// end. These must give empty lines and leave IoStatus at 0: reaching the end is no error.
std::vector<std::string> ReadAllLines(const std::string& bytes, int max_lines = 10) {
  TempFolder folder;
  folder.Write("in.txt", bytes);
  StartFiles();
  TextFile file;
  BindFile(file, ShortString("in.txt"));
  OpenForReading(file);
  std::vector<std::string> lines;
  ShortString line;
  for (int i = 0; i < max_lines; ++i) {
    ReadLine(file, line);
    lines.push_back(line.str());
  }
  CloseFile(file);
  EXPECT_EQ(IoStatus, 0);
  return lines;
}

TEST(ReadLine, SplitsAtCrAndSkipsOneLf) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;  // the first reads; the rest must be empty
  };
  const std::string long_line(300, 'x');
  // In "a\r\n\nb\r\n" the CR ends "a" and the first LF goes with it; the second LF is already
  // text, so the next line is "\nb".
  const Case cases[] = {
      {"CR LF lines", "ab\r\ncd\r\n", {"ab", "cd"}},
      {"an LF alone stays in the text", "a\nb\r\nc", {"a\nb", "c"}},
      {"a CR alone ends a line", "a\rb\r\n", {"a", "b"}},
      {"only one LF is skipped", "a\r\n\nb\r\n", {"a", "\nb"}},
      {"0x1A ends the text", "a\r\nb\x1A" "c\r\nd\r\n", {"a", "b"}},
      {"a line over 255 bytes is cut and its rest skipped", long_line + "\r\nnext\r\n",
       {std::string(255, 'x'), "next"}},
      {"no line end at the end of the file", "last", {"last"}},
      {"empty lines", "\r\n\r\nz", {"", "", "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got = ReadAllLines(c.bytes);
    std::vector<std::string> expected = c.lines;
    // Fills the expected lines up to the ten reads with empty strings, so that a stray line after
    // the text also fails the test.
    expected.resize(got.size());
    EXPECT_EQ(got, expected);
  }
}

// A catalogue of one's own: any line end, UTF-8 kept as its own bytes and
// counted in characters, a name the host spells, and reading from an offset.
TEST(ReadLine, ReadsACatalogueOfOnesOwn) {
  struct Case {
    const char* name;
    bool utf8;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // 300 letters of two bytes each, 600 bytes in all, so that a limit counted in bytes and one
  // counted in characters cut at different places: 255 bytes, or 255 characters in 510 bytes.
  const std::string cyrillic = [] {
    std::string s;
    for (int k = 0; k < 300; ++k) s += "\u0416";
    return s;
  }();
  // The 16383 letters and the CR fill 16384 bytes, which puts the LF at the start of the next 16
  // KiB. In the UTF-8 cases the limit is still 255 characters: one stray byte leaves room for 254
  // letters, and two bytes of a character cut short leave room for 253.
  const Case cases[] = {
      {"LF, CR LF and CR alike", false, "a\nb\r\nc\rd\n\ne", {"a", "b", "c", "d", "", "e"}},
      {"a CR last in one buffer, its LF first in the next", false,
       std::string(16383, 'x') + "\r\nnext\n", {std::string(255, 'x'), "next"}},
      {"code page 437 bytes stay", false, "Ren\x82" "e\n\xFB\xFC\n", {"Ren\x82" "e", "\xFB\xFC"}},
      {"code page 437: 255 bytes", false, cyrillic + "\n", {cyrillic.substr(0, 255)}},
      {"UTF-8 stays as written", true,
       "Ren\xC3\xA9" "e \xC5\x82 \xE2\x88\x9A\xE2\x81\xBF \xF0\x9F\x98\x80\n",
       {"Ren\xC3\xA9" "e \xC5\x82 \xE2\x88\x9A\xE2\x81\xBF \xF0\x9F\x98\x80"}},
      {"255 characters, not bytes", true, cyrillic + "\nz\n", {cyrillic.substr(0, 255 * 2), "z"}},
      {"a stray byte is a character of its own", true, "\x82" + cyrillic + "\n",
       {"\x82" + cyrillic.substr(0, 254 * 2)}},
      {"broken UTF-8 is kept as it is", true, "a\xC3 b\xE2\x88\n\x82\n", {"a\xC3 b\xE2\x88", "\x82"}},
      {"each byte of a character cut short counts as one", true, "\xE2\x88" + cyrillic + "\n",
       {"\xE2\x88" + cyrillic.substr(0, 253 * 2)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write("in.txt", c.bytes);
    StartFiles();
    TextFile file;
    BindHostName(file, "in.txt");
    file.any_line_end = true;
    file.utf8 = c.utf8;
    OpenForReading(file);
    std::vector<std::string> got;
    std::string line;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      ReadLine(file, line);
      got.push_back(line);
    }
    // One more read than there are lines. An empty line alone could be part of the text, as in the
    // first case, so text_ended must also be set.
    ReadLine(file, line);
    EXPECT_TRUE(line.empty() && file.text_ended);
    EXPECT_EQ(got, c.lines);
    CloseFile(file);
    EXPECT_EQ(IoStatus, 0);
  }
}

TEST(SeekText, ReadsOnFromTheOffsetByItsOwnName) {
  TempFolder folder;
  // Longer than a ShortString name holds, with a letter code page 437 lacks.
  const std::string name = std::string(90, 'n') + "\xC5\x82.txt";
  folder.Write(name, "one\r\ntwo\r\nthree\r\n");
  StartFiles();
  TextFile file;
  BindHostName(file, name);
  OpenForReading(file);
  ShortString line;
  ReadLine(file, line);
  ReadLine(file, line);
  // An LF is skipped only when it follows a CR that ended the line before. Reached by a seek it is
  // text, even though the line read just before the seek also ended in a CR.
  SeekText(file, 4);  // the LF of the first line end, alone in CR mode
  ReadLine(file, line);
  EXPECT_EQ(line.str(), "\ntwo");
  // "one" and "two" take five bytes each with their line ends, so offset 10 is the first letter of
  // "three".
  SeekText(file, 10);
  ReadLine(file, line);
  EXPECT_EQ(line.str(), "three");
  SeekText(file, 0);
  ReadLine(file, line);
  EXPECT_EQ(line.str(), "one");
  EXPECT_EQ(IoStatus, 0);
  CloseFile(file);
  SeekText(file, 0);
  EXPECT_EQ(TakeIoStatus(), 103);  // not open
}

TEST(TextFile, WritesLinesWithCrLfAndStopsAfterAFailure) {
  TempFolder folder;
  StartFiles();
  TextFile file;
  BindFile(file, ShortString("out.txt"));
  CreateForWriting(file);
  WriteLine(file, ShortString("one"));
  WriteLine(file, ShortString(""));
  CloseFile(file);
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(folder.Read("out.txt"), "one\r\n\r\n");

  // Starts with text in it, to show that a read that fails still empties the line and does not
  // leave the old contents there.
  ShortString line("kept");
  ReadLine(file, line);  // closed: a misuse
  EXPECT_EQ(line.str(), "");
  EXPECT_EQ(TakeIoStatus(), 103);
}

// Writes "new" to out.txt through the file services.
void WriteNew(TextFile& file) {
  BindFile(file, ShortString("out.txt"));
  CreateForWriting(file);
  WriteLine(file, ShortString("new"));
  // The new bytes take the name out.txt only at this close. The stamp that the rename test takes
  // from file.written is read after it.
  CloseFile(file);
}

bool IsPlainFile(const char* name) {
  struct stat st;
  // lstat looks at the name itself; stat would follow a link left under it and report the file
  // behind it as a plain one.
  return lstat(name, &st) == 0 && S_ISREG(st.st_mode);
}

TEST(CreateForWriting, ReplacesTheNameAndNeverWritesThroughIt) {
  struct Case {
    const char* name;
    void (*plant)(const TempFolder&);  // what lies under out.txt before the write
  };
  // Writing in place would change precious.txt through the link or the hard link, and would create
  // other/made.txt through the dangling one. Putting a new file under the name touches none of
  // them.
  const Case cases[] = {
      {"nothing", [](const TempFolder&) {}},
      {"an earlier file", [](const TempFolder& folder) { folder.Write("out.txt", "old"); }},
      {"a link to a file", [](const TempFolder&) { ASSERT_EQ(symlink("precious.txt", "out.txt"), 0); }},
      {"a dangling link into another folder",
       [](const TempFolder&) { ASSERT_EQ(symlink("other/made.txt", "out.txt"), 0); }},
      {"a hard link", [](const TempFolder&) { ASSERT_EQ(link("precious.txt", "out.txt"), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write("precious.txt", "precious");
    mkdir("other", 0755);
    c.plant(folder);
    StartFiles();
    TextFile file;
    WriteNew(file);
    EXPECT_EQ(TakeIoStatus(), 0);
    EXPECT_TRUE(IsPlainFile("out.txt"));
    EXPECT_EQ(folder.Read("out.txt"), "new\r\n");
    EXPECT_EQ(folder.Read("precious.txt"), "precious");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "other"));
    // The full listing also shows that no temporary file was left behind.
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"other", "out.txt", "precious.txt"}));
  }
}

TEST(CreateForWriting, AFileNotWrittenWholeLeavesTheOldOneAndNothingElse) {
  struct Case {
    const char* name;
    void (*end)(TextFile&);  // how the writing ends
  };
  const Case cases[] = {
      {"abandoned", [](TextFile& file) { AbandonFile(file); }},
      {"bound anew", [](TextFile& file) { BindFile(file, ShortString("out.txt")); }},
      {"a line dropped after a failure", [](TextFile& file) {
         // With an error pending, WriteLine drops its line. The status is then taken, so the close
         // sees no error, yet it must still not put the file in place, because a line is missing
         // from it.
         IoStatus = 5;
         WriteLine(file, ShortString("dropped"));
         TakeIoStatus();
         CloseFile(file);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write("out.txt", "old");
    StartFiles();
    TextFile file;
    BindFile(file, ShortString("out.txt"));
    CreateForWriting(file);
    // 100 lines of 255 letters and a CR LF are 25700 bytes.
    for (int i = 0; i < 100; ++i) WriteLine(file, ShortString(std::string(255, 'x')));  // past the buffer
    // Meanwhile the new bytes have a file of their own, named after the old.
    std::vector<std::string> during = folder.Files();
    // The old file and the temporary one. The listing is in name order and a dot sorts before a
    // letter, so the temporary file comes first.
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0].rfind(".out.txt.tomeloom-", 0), 0u) << during[0];
    EXPECT_EQ(folder.Read("out.txt"), "old");
    c.end(file);
    EXPECT_EQ(TakeIoStatus(), 0);
    EXPECT_EQ(file.mode, TextFile::kClosed);
    // Whichever way the writing ended, the temporary file is gone and the old one was never
    // touched.
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(folder.Read("out.txt"), "old");
  }
}

TEST(TextFile, ReportsHostErrorsAsTheSystemsNumbers) {
  TempFolder folder;
  StartFiles();
  TextFile file;
  BindFile(file, ShortString("missing.txt"));
  OpenForReading(file);
  EXPECT_EQ(TakeIoStatus(), 2);
  BindFile(file, ShortString("no-such-folder/x.txt"));
  // A missing folder gives 2 when a file is created, the same as a missing file, but 3 when it is
  // part of the new name given to RenameFile.
  CreateForWriting(file);
  EXPECT_EQ(TakeIoStatus(), 2);
  mkdir("folder", 0755);
  BindFile(file, ShortString("folder"));
  OpenForReading(file);
  EXPECT_EQ(TakeIoStatus(), 5);
  CreateForWriting(file);
  EXPECT_EQ(TakeIoStatus(), 5);
  // The refused create must not leave a temporary file beside the folder.
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"folder"});
  TextFile unbound;
  OpenForReading(unbound);
  EXPECT_EQ(TakeIoStatus(), 102);
}

TEST(FatalIoCheck, EndsWithTheRuntimeErrorLine) {
  StartFiles();
  FatalIoCheck(2, 0x4A);  // nothing pending: returns
  IoStatus = 2;
  try {
    FatalIoCheck(2, 0x4A);
    FAIL();
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.exit_code, 2);
    // The error number is padded to three decimal digits, and the two arguments, 2 and 0x4A, are
    // printed as four hex digits each.
    EXPECT_EQ(ended.final_line, "Runtime error 002 at 0002:004A.");
  }
}

TEST(ReplaceWholeFile, ReplacesTheNameWholeAndNeverWritesThroughIt) {
  struct Case {
    const char* name;
    void (*plant)(const TempFolder&);  // what lies under out.txt before the write
    mode_t mode;                       // out.txt's permissions after it
  };
  const Case cases[] = {
      {"nothing", [](const TempFolder&) {}, 0644},
      {"a private earlier file, whose permissions it keeps",
       [](const TempFolder& folder) {
         folder.Write("out.txt", "old");
         chmod("out.txt", 0600);
       },
       0600},
      {"a link to a file", [](const TempFolder&) { ASSERT_EQ(symlink("precious.txt", "out.txt"), 0); }, 0644},
      {"a hard link", [](const TempFolder&) { ASSERT_EQ(link("precious.txt", "out.txt"), 0); }, 0644},
  };
  // A new file's permissions depend on the umask: 0666 without the bits of 022 is 0644, as the
  // table expects. Setting it here keeps the result the same in any environment.
  const mode_t umask_before = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write("precious.txt", "precious");
    // In the hard link case out.txt and precious.txt are one file with one set of permissions, so
    // these must be known before the replacement.
    chmod("precious.txt", 0644);
    c.plant(folder);
    EXPECT_EQ(ReplaceWholeFile("out.txt", "new bytes\n"), 0);
    EXPECT_TRUE(IsPlainFile("out.txt"));
    EXPECT_EQ(folder.Read("out.txt"), "new bytes\n");
    EXPECT_EQ(folder.Read("precious.txt"), "precious");
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"out.txt", "precious.txt"}));
    struct stat st;
    ASSERT_EQ(stat("out.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
  // The umask belongs to the whole process, so later tests would inherit it.
  umask(umask_before);
}

// ReplaceWholeFile returns the errno value itself, unlike the services that set IoStatus. A
// failure part way through a write must leave as little trace as one before the first byte.
TEST(ReplaceWholeFile, OnAFailureTheNameKeepsWhatItHadAndNothingIsLeft) {
  struct Case {
    const char* name;
    const char* target;
    int error;
  };
  const Case cases[] = {
      {"a write past the file-size limit", "out.txt", EFBIG},
      {"a folder under the name", "folder", EISDIR},
      {"a folder that does not exist", "none/out.txt", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write("out.txt", "old");
    mkdir("folder", 0755);
    StartFiles();  // a write past the limit fails, with no signal
    struct rlimit before;
    getrlimit(RLIMIT_FSIZE, &before);
    struct rlimit limit = before;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards. The 8192 bytes written below are twice the limit, so the write
    // fails part way.
    limit.rlim_cur = 4096;
    if (c.error == EFBIG) setrlimit(RLIMIT_FSIZE, &limit);
    const int error = ReplaceWholeFile(c.target, std::string(8192, 'x'));
    // Put back before the checks, since the limit would also hold for other files this process
    // writes.
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(error, c.error) << std::strerror(error);
    EXPECT_EQ(folder.Read("out.txt"), "old");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "folder"));
    EXPECT_EQ(folder.Files(), (std::vector<std::string>{"folder", "out.txt"}));
  }
}

TEST(SameFile, FollowsLinksToTheFileItself) {
  TempFolder folder;
  // Both files hold the same bytes, so a comparison of contents would wrongly call them the same
  // file.
  folder.Write("a.txt", "same");
  folder.Write("b.txt", "same");
  ASSERT_EQ(link("a.txt", "hard.txt"), 0);
  ASSERT_EQ(symlink("a.txt", "soft.txt"), 0);
  ASSERT_EQ(symlink("none.txt", "dangling.txt"), 0);
  // The path "./sub/../a.txt" resolves only if sub exists.
  mkdir("sub", 0755);
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Two names that lead to no file are not the same file, even where the dangling link points to
  // the very name it is compared with.
  const Case cases[] = {
      {"a.txt", "a.txt", true},          {"a.txt", "./sub/../a.txt", true}, {"a.txt", "hard.txt", true},
      {"soft.txt", "a.txt", true},       {"soft.txt", "hard.txt", true},    {"a.txt", "b.txt", false},
      {"a.txt", "none.txt", false},      {"dangling.txt", "none.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(SameFile(c.a, c.b), c.same);
    EXPECT_EQ(SameFile(c.b, c.a), c.same);
  }
}

// One rename of $tmp.txt. file_on_disk is looked at only when the status is 0; otherwise the
// checks are that the source and an existing target kept their contents.
struct RenameCase {
  const char* name;
  std::string new_name;        // code page 437 bytes as typed
  bool target_exists;
  bool source_exists;
  int status;                  // expected IoStatus
  std::string file_on_disk;    // the name the kept file has afterwards (UTF-8), if renamed
};

TEST(RenameFile, NeverReplacesAndLosesNothing) {
  // Status 5 stands for a name already taken, 3 for a wildcard or a missing folder, and 2 for a
  // missing source. The byte 0x82 typed in code page 437 is é, which is written to disk as the two
  // UTF-8 bytes C3 A9.
  const RenameCase cases[] = {
      {"a new name", "KEPT.TXT", false, true, 0, "KEPT.TXT"},
      {"an existing name", "OLD.TXT", true, true, 5, ""},
      {"a wildcard", "*.TXT", false, true, 3, ""},
      {"a question mark", "A?.TXT", false, true, 3, ""},
      {"no source", "KEPT.TXT", false, false, 2, ""},
      {"a missing folder", "nope/KEPT.TXT", false, true, 3, ""},
      {"an existing folder", "sub/KEPT.TXT", false, true, 0, "sub/KEPT.TXT"},
      {"a code page 437 letter", "caf\x82.txt", false, true, 0, "caf\xc3\xa9.txt"},
  };
  for (const RenameCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    mkdir("sub", 0755);
    if (c.source_exists) folder.Write("$tmp.txt", "record\r\n");
    if (c.target_exists) folder.Write(c.new_name, "precious\r\n");
    StartFiles();
    TextFile file;
    BindFile(file, ShortString("$tmp.txt"));
    RenameFile(file, ShortString(c.new_name));
    EXPECT_EQ(TakeIoStatus(), c.status);
    if (c.status == 0) {
      EXPECT_FALSE(folder.Exists("$tmp.txt"));
      EXPECT_EQ(folder.Read(c.file_on_disk), "record\r\n");
    } else if (c.source_exists) {
      EXPECT_EQ(folder.Read("$tmp.txt"), "record\r\n");
    }
    if (c.target_exists) {
      EXPECT_EQ(folder.Read(c.new_name), "precious\r\n");
    }
  }
}

TEST(RenameFile, WithAStampTakesOnlyThatFile) {
  struct Case {
    const char* name;
    void (*change)();  // what happens to out.txt after it was written
    int status;
  };
  // Each change defeats a simpler check. The replacement has the same bytes and size but is
  // another file, and the rewritten file is the same one with 11 bytes in place of 5. The touched
  // one differs only in its times, and the link leads to the right file but is not that file
  // itself.
  const Case cases[] = {
      {"as written", [] {}, 0},
      {"another file put in its place, same bytes",
       [] {
         std::ofstream("other.txt", std::ios::binary) << "new\r\n";
         ASSERT_EQ(rename("other.txt", "out.txt"), 0);
       },
       5},
      {"rewritten in place", [] { std::ofstream("out.txt", std::ios::binary) << "rewritten\r\n"; }, 5},
      {"touched", [] {
         // The access and modification times both become one second after the start of 1970, which
         // cannot match those of a file just written.
         const timespec times[2] = {{1, 0}, {1, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, "out.txt", times, 0), 0);
       }, 5},
      {"a link to it put in its place",
       [] {
         ASSERT_EQ(rename("out.txt", "moved.txt"), 0);
         ASSERT_EQ(symlink("moved.txt", "out.txt"), 0);
       },
       5},
      {"gone", [] { ASSERT_EQ(unlink("out.txt"), 0); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    StartFiles();
    TextFile file;
    WriteNew(file);
    // Copied before the change, so it describes the file as WriteNew left it.
    FileStamp stamp = file.written;
    c.change();
    // Listed after the change and before the rename, so that a refused rename can be shown to have
    // altered no name.
    std::vector<std::string> before = folder.Files();
    BindFile(file, ShortString("out.txt"));
    RenameFile(file, ShortString("KEPT.TXT"), stamp);
    EXPECT_EQ(TakeIoStatus(), c.status);
    if (c.status == 0) {
      EXPECT_EQ(folder.Files(), std::vector<std::string>{"KEPT.TXT"});
      EXPECT_EQ(folder.Read("KEPT.TXT"), "new\r\n");
    } else {
      EXPECT_EQ(folder.Files(), before);
    }
  }
  // No stamp at all: nothing was written, so nothing may be renamed.
  TempFolder folder;
  folder.Write("out.txt", "someone's\r\n");
  TextFile file;
  BindFile(file, ShortString("out.txt"));
  // An empty stamp is not the same as no third argument: without one, as in the test above, the
  // rename goes ahead with no comparison.
  RenameFile(file, ShortString("KEPT.TXT"), FileStamp{});
  EXPECT_EQ(TakeIoStatus(), 5);
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"out.txt"});
}

// A catalogue's open: only a regular file, and never a wait, whatever has
// taken the name; the stamp then tells the file from another one.
TEST(OpenRegularForReading, TakesOnlyARegularFileAndNeverWaits) {
  TempFolder folder;
  folder.Write("sf.txt", "line\r\n");
  // Nothing writes to this pipe, so an ordinary open for reading would block. /dev/zero opens at
  // once but is a device whose data never ends. Both must be refused with 5, while a link to a
  // regular file is accepted.
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", "zero"), 0);
  ASSERT_EQ(symlink("sf.txt", "link"), 0);
  ASSERT_EQ(mkdir("folder", 0700), 0);
  struct Case {
    const char* name;
    int status;
  };
  const Case cases[] = {{"sf.txt", 0}, {"link", 0}, {"pipe", 5}, {"zero", 5}, {"folder", 5}, {"none", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartFiles();
    TextFile file;
    BindFile(file, ShortString(c.name));
    OpenRegularForReading(file);
    EXPECT_EQ(TakeIoStatus(), c.status);
    if (c.status != 0) {
      EXPECT_EQ(file.mode, TextFile::kClosed);
      // After a refused open there is no file to describe, so the stamp is the empty one, which
      // RenameFile does not accept as a match.
      EXPECT_EQ(StampOfOpenFile(file), FileStamp{});
      continue;
    }
    ShortString line;
    ReadLine(file, line);
    EXPECT_EQ(line.str(), "line");
    const FileStamp stamp = StampOfOpenFile(file);
    // For the case "link" this shows that the stamp describes the file behind the link.
    EXPECT_EQ(stamp, StampOfHostName("sf.txt"));
    // Two empty stamps would also be equal, so the check above needs a real inode to mean
    // anything.
    EXPECT_NE(stamp.inode, 0u);
    CloseFile(file);
  }
  // Written again, the same file has another stamp: its size tells.
  const FileStamp before = StampOfHostName("sf.txt");
  // The file grows from 6 to 15 bytes, so the stamps differ even if both writes get the same time.
  folder.Write("sf.txt", "a longer line\r\n");
  EXPECT_FALSE(StampOfHostName("sf.txt") == before);
  EXPECT_EQ(StampOfHostName("none"), FileStamp{});
}

TEST(BlockFile, ReadsBytesAtAnyOffset) {
  TempFolder folder;
  folder.Write("data.bin", "0123456789");
  StartFiles();
  BlockFile file;
  BindHostName(file, "data.bin");
  OpenBlockFile(file);
  EXPECT_EQ(FileSizeOf(file), 10);
  SeekTo(file, 7);
  char buffer[8] = "-------";
  // Five bytes are asked for at offset 7 of 10, so only "789" is there. A short read at the end
  // returns its count and is no error: the status is still 0 below.
  EXPECT_EQ(ReadRaw(file, buffer, 5), 3);
  EXPECT_EQ(std::string(buffer, 7), "789----");  // bytes not read keep their contents
  CloseFile(file);
  EXPECT_EQ(TakeIoStatus(), 0);
  chmod("data.bin", 0444);
  // The name stays bound after a close, so the same object can be opened again. The open must not
  // insist on write access.
  OpenBlockFile(file);  // read-only files can be shown
  EXPECT_EQ(TakeIoStatus(), 0);
  CloseFile(file);
}

TEST(BlockFile, AReadThatFailsSetsTheStatus) {
  TempFolder folder;
  folder.Write("data.bin", "0123456789");
  StartFiles();
  BlockFile file;
  BindHostName(file, "data.bin");
  OpenBlockFile(file);
  int write_only = open("data.bin", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(write_only, 0);
  // Puts a write-only descriptor under the number the block file already holds, so the file still
  // counts as open and the failure comes from the read itself. EBADF is reported as status 6.
  dup2(write_only, file.fd);  // the kernel refuses to read it: EBADF
  close(write_only);
  char buffer[4];
  EXPECT_EQ(ReadRaw(file, buffer, 4), 0);
  EXPECT_EQ(TakeIoStatus(), 6);
  CloseFile(file);
}

// Runs work in a child process that catches signals as the programs do, while
// from_outside acts on it. The outcome: "ended N" when the program ended with
// exit code N, else what work returned, or "still running" after 3 s.
std::string OutcomeInChild(const std::function<std::string()>& work,
                           const std::function<void(pid_t)>& from_outside) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // Must come before the work: until the handlers are in place, a signal would simply kill the
    // child and no outcome would be written.
    CatchEndingSignals();
    StartFiles();
    std::string outcome;
    try {
      outcome = work();
    } catch (const ProgramEnded& ended) {
      outcome = "ended " + std::to_string(ended.exit_code);
    }
    ssize_t ignored = write(fds[1], outcome.data(), outcome.size());
    (void)ignored;
    // Leaves at once, so that the child does not run the exit handlers or flush the output buffers
    // it copied from the test program.
    _exit(0);
  }
  // With the parent's copy closed, the child holds the only write end. If it dies without a word,
  // poll returns at once and the read gives 0 bytes, so the outcome is empty and not "still
  // running".
  close(fds[1]);
  from_outside(pid);
  std::string outcome = "still running";
  struct pollfd done = {fds[0], POLLIN, 0};
  if (poll(&done, 1, 3000) > 0) {
    char buffer[256];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    outcome.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  }
  close(fds[0]);
  // Ends a child that is still blocked. One that has already finished is not yet reaped, so its
  // process number cannot belong to another process; waitpid then reaps it.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return outcome;
}

std::string ReadOneLine(TextFile& file) {
  ShortString line;
  ReadLine(file, line);
  return "line " + line.str() + ", status " + std::to_string(IoStatus);
}

TEST(FileServices, EndTheProgramOnASignalWhateverTheyWaitFor) {
  struct Case {
    const char* name;
    bool pipe_held_open;  // at both ends, here, so that only a read or a write blocks
    std::function<std::string()> work;
    int signal_number;
  };
  TempFolder folder;
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  int huge = open("huge.txt", O_CREAT | O_WRONLY, 0600);
  // ReadLine keeps 255 bytes and then has to skip the rest in search of a line end. None of its
  // reads blocks, so the signal has to be noticed between them.
  ASSERT_EQ(ftruncate(huge, int64_t{64} << 30), 0);  // a hole: zeroes, and no line end
  close(huge);
  // The child works on its own copies after the fork, so these stay unbound here and one case does
  // not affect the next.
  TextFile text;
  BlockFile block;
  const Case cases[] = {
      {"an open of a pipe that no one writes to", false,
       [&] {
         BindFile(text, ShortString("pipe"));
         OpenForReading(text);
         return "opened";
       },
       SIGTERM},
      {"a read of a pipe that stays silent", true,
       [&] {
         BindFile(text, ShortString("pipe"));
         OpenForReading(text);
         return ReadOneLine(text);
       },
       SIGUSR1},
      {"a block read of a pipe that stays silent", true,
       [&] {
         BindHostName(block, "pipe");
         OpenBlockFile(block);
         char buffer[16];
         return std::to_string(ReadRaw(block, buffer, sizeof buffer)) + " bytes";
       },
       SIGPIPE},
      {"a line of 64 GiB", false,
       [&] {
         BindFile(text, ShortString("huge.txt"));
         OpenForReading(text);
         return ReadOneLine(text);
       },
       SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // On Linux, opening a pipe for both reading and writing does not wait. While holder is open
    // the pipe has a writer, so the child's open returns and its read blocks; without a writer the
    // read would find the end of the file.
    const int holder = c.pipe_held_open ? open("pipe", O_RDWR | O_NONBLOCK) : -1;
    const std::string outcome = OutcomeInChild(c.work, [&](pid_t child) {
      // Gives the child 200 ms to install its handlers and reach the call that blocks.
      usleep(200000);
      kill(child, c.signal_number);
    });
    // The exit code is 128 plus the signal number, for example 143 for SIGTERM, which is 15.
    EXPECT_EQ(outcome, "ended " + std::to_string(128 + c.signal_number));
    if (holder >= 0) close(holder);
  }
}

// An empty handler is needed because a signal set to SIG_IGN would not interrupt a blocked call at
// all.
void Ignore(int) {}

TEST(FileServices, MakeACallThatASignalInterruptedAgain) {
  TempFolder folder;
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  TextFile text;
  const std::string outcome = OutcomeInChild(
      [&] {
        struct sigaction action = {};
        action.sa_handler = Ignore;  // no SA_RESTART: the blocked open returns EINTR
        sigaction(SIGWINCH, &action, nullptr);
        BindFile(text, ShortString("pipe"));
        OpenForReading(text);
        return ReadOneLine(text);
      },
      [](pid_t child) {
        usleep(200000);
        kill(child, SIGWINCH);
        // Time for the child to return from the interrupted open and make the call again, so that
        // the pipe has a reader when the writer opens it.
        usleep(100000);
        // Without waiting: should the child have given up, there is no reader.
        int writer = open("pipe", O_WRONLY | O_NONBLOCK);
        // The child then gets no data, and the outcome is not the line expected below, so the test
        // fails without hanging.
        if (writer < 0) return;
        ssize_t ignored = write(writer, "hello\r\n", 7);
        (void)ignored;
        close(writer);
      });
  EXPECT_EQ(outcome, "line hello, status 0");
}

}  // namespace
}  // namespace tomeloom
