// tomeloom-index [--header N] FILE: the catalogue table of a catalogue file,
// printed in the form of catalogue.tsv, with the file's problems on standard
// error. With --check-table it checks a table against its file instead, as
// the build does before it compiles the built-in table in.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "app/catalogue_index.h"
#include "app/table_check.h"
#include "app/version.h"
#include "platform/escaped_name.h"
#include "platform/files.h"

namespace {

constexpr int kFileErrors = 1;
constexpr int kUsageError = 2;
constexpr long kHeaderLinesMax = 65535;
// The whole file is held in memory, and its lines beside it; a catalogue is
// some megabytes at most.
constexpr int64_t kFileSizeMax = int64_t{256} << 20;
const char kTooLarge[] = "larger than 256 MiB, too large for a catalogue";

const char kUsage[] =
    "usage: tomeloom-index [--header N] FILE > catalogue.tsv\n"
    "       tomeloom-index --check-table TSV [--sample] [--emit-table OUT] FILE\n";

const char kHelp[] =
    "usage: tomeloom-index [--header N] FILE > catalogue.tsv\n"
    "       tomeloom-index --check-table TSV [--sample] [--emit-table OUT] FILE\n"
    "       tomeloom-index --help | --version\n"
    "\n"
    "Prints the table of the catalogue file FILE (UTF-8 or code page 437, lines\n"
    "ending in CR LF, LF or CR): one row per record, its menu text, a TAB and its\n"
    "start line (the line after the record's heading). Problems go to standard\n"
    "error, each naming its line; with any error the exit code is 1, and the rows\n"
    "found are printed all the same so that they can be read beside the messages.\n"
    "This is the table and these are the errors of tomeloom --catalogue FILE.\n"
    "FILE must be a regular file of at most 256 MiB; one that is not, or that does\n"
    "not fit in memory, gets a message and the exit code 1.\n"
    "\n"
    "  --header N  the file begins with N header lines before the first record\n"
    "              (default 2)\n"
    "  --check-table TSV\n"
    "              check the table TSV against FILE, read as tomeloom reads\n"
    "              sf.txt (CR LF line ends), as the build checks the built-in\n"
    "              table: 260 rows, their form, and each start line just past\n"
    "              its record's heading; each message names its row or line,\n"
    "              and with any error the exit code is 1\n"
    "  --sample    with --check-table: FILE is the shipped sample, and its own\n"
    "              properties (start lines from 4 to 14428 and 16 to 340 apart,\n"
    "              texts of 9 bytes or more, two pseudonyms) are errors, not\n"
    "              warnings\n"
    "  --emit-table OUT\n"
    "              with --check-table: write the built-in table's C++ source to\n"
    "              OUT when there is no error; with errors OUT is left as it\n"
    "              was. OUT must not be TSV or FILE (nor a link to either)\n"
    "\n"
    "A record is its heading line, its book lines and an end marker, a line that\n"
    "begins with the bytes 0xFB 0xFC (in UTF-8 the characters \"\u221A\u207F\"); the\n"
    "next record's heading follows the marker.\n"
    "The menu text is a blank and the heading's name: the heading up to its first\n"
    "\" (\", \" - \" or \", \". \"Pen Name (pseudonym of Real Name, ...)\" gives\n"
    "\"Real Name [Pen Name]\", a name in capitals is shown capitalised, accents are\n"
    "dropped, and a text longer than 38 bytes is cut, with a warning.\n"
    "A catalogue holds 1 to 100000 records.\n";

// Reads the whole file into bytes; nullptr, or why it cannot be read. Only a
// regular file has an end to read up to; opening does not wait for a pipe's
// writer.
const char* ReadWholeFile(const char* name, std::string& bytes) {
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  const char* why = nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    why = std::strerror(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (st.st_size > kFileSizeMax) {
    why = kTooLarge;
  }
  if (!why) bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  while (!why) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = std::strerror(errno);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    // A file that grows while it is read is held to the same limit.
    if (static_cast<int64_t>(bytes.size()) > kFileSizeMax) why = kTooLarge;
  }
  close(fd);
  return why;
}

// Every name in a message goes through here: a name is bytes, and no byte of
// it may reach the terminal as a command.
std::string Named(const char* name) { return tomeloom::EscapedName(name); }

int IndexFile(const char* file, int header_lines) {
  // The table would land in the catalogue it is made of, as cat refuses to.
  if (tomeloom::SameFile(file, "/dev/stdout")) {
    std::fprintf(stderr, "tomeloom-index: standard output is '%s' itself; nothing was read or written\n",
                 Named(file).c_str());
    return kFileErrors;
  }
  std::string bytes;
  if (const char* why = ReadWholeFile(file, bytes)) {
    std::fprintf(stderr, "tomeloom-index: cannot read '%s': %s\n", Named(file).c_str(), why);
    return kFileErrors;
  }
  tomeloom::IndexResult result = tomeloom::IndexCatalogue(bytes, file, header_lines);
  std::string table = tomeloom::TableText(result.rows);
  bool written = std::fwrite(table.data(), 1, table.size(), stdout) == table.size();
  written = std::fflush(stdout) == 0 && written;
  for (const std::string& message : result.messages) std::fprintf(stderr, "%s\n", message.c_str());
  if (!written) {
    std::fprintf(stderr, "tomeloom-index: cannot write the table: %s\n", std::strerror(errno));
    return kFileErrors;
  }
  if (result.errors > 0) {
    std::fprintf(stderr, "tomeloom-index: %d error(s) in %s%s; its table is not for use\n",
                 result.errors, Named(file).c_str(), tomeloom::CountingStopped(result).c_str());
    return kFileErrors;
  }
  return 0;
}

std::string BaseName(const char* path) {
  std::string_view name = path;
  size_t slash = name.rfind('/');
  return std::string(slash == name.npos ? name : name.substr(slash + 1));
}

int CheckTable(const char* table_file, const char* data_file, bool sample, const char* output) {
  // An OUT that is an input would lose that input's bytes to the source, so
  // it is refused before anything is read.
  for (auto [name, what] : {std::pair{table_file, "the table"}, std::pair{data_file, "the catalogue file"}}) {
    if (output && tomeloom::SameFile(output, name)) {
      std::fprintf(stderr,
                   "tomeloom-index: --emit-table '%s' is the same file as %s '%s'; nothing was read or "
                   "written\n",
                   Named(output).c_str(), what, Named(name).c_str());
      return kFileErrors;
    }
  }
  std::string table, data;
  for (auto [name, bytes] : {std::pair{table_file, &table}, std::pair{data_file, &data}}) {
    if (const char* why = ReadWholeFile(name, *bytes)) {
      std::fprintf(stderr, "tomeloom-index: cannot read '%s': %s\n", Named(name).c_str(), why);
      return kFileErrors;
    }
  }
  const std::string table_name = BaseName(table_file), data_name = BaseName(data_file);
  tomeloom::TableCheckResult checked =
      tomeloom::CheckCatalogueTable(table, table_name, data, data_name, sample);
  for (const std::string& message : checked.messages) std::fprintf(stderr, "%s\n", message.c_str());
  if (checked.errors > 0) {
    // An OUT of before stays as it was: it is older than the input that
    // failed, so a build makes it again next time and never takes it for
    // this table's.
    std::string not_written;
    if (output) not_written = "; " + Named(BaseName(output).c_str()) + " was not written";
    std::fprintf(stderr, "tomeloom-index: %d error(s) in %s and %s%s\n", checked.errors,
                 Named(table_name.c_str()).c_str(), Named(data_name.c_str()).c_str(), not_written.c_str());
    return kFileErrors;
  }
  if (output) {
    if (int error = tomeloom::ReplaceWholeFile(output, tomeloom::CatalogueTableSource(checked, table_name))) {
      std::fprintf(stderr, "tomeloom-index: cannot write '%s': %s\n", Named(output).c_str(), std::strerror(error));
      return kFileErrors;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = nullptr;
  int header_lines = tomeloom::kIndexHeaderLines;
  bool header_given = false;
  const char* check_table = nullptr;
  const char* emit_table = nullptr;
  bool sample = false;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!options_ended && (arg == "--help" || arg == "-h")) {
      return tomeloom::PrintInfo("tomeloom-index", kHelp);
    }
    if (!options_ended && arg == "--version") return tomeloom::PrintVersion("tomeloom-index");
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    if (!options_ended && arg == "--header") {
      char* end = nullptr;
      long value = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : -1;
      if (i + 1 >= argc || *argv[i + 1] == '\0' || *end != '\0' || value < 0 ||
          value > kHeaderLinesMax) {
        std::fprintf(stderr, "tomeloom-index: --header wants a number of lines, 0 to %ld\n%s",
                     kHeaderLinesMax, kUsage);
        return kUsageError;
      }
      header_lines = static_cast<int>(value);
      header_given = true;
      ++i;
      continue;
    }
    if (!options_ended && (arg == "--check-table" || arg == "--emit-table")) {
      if (i + 1 >= argc || *argv[i + 1] == '\0') {
        std::fprintf(stderr, "tomeloom-index: %s wants a file name\n%s", argv[i], kUsage);
        return kUsageError;
      }
      (arg == "--check-table" ? check_table : emit_table) = argv[++i];
      continue;
    }
    if (!options_ended && arg == "--sample") {
      sample = true;
      continue;
    }
    if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "tomeloom-index: unknown option '%s'\n%s", Named(argv[i]).c_str(), kUsage);
      return kUsageError;
    }
    if (file) {
      std::fprintf(stderr, "tomeloom-index: one FILE only\n%s", kUsage);
      return kUsageError;
    }
    file = argv[i];
  }
  if (!file) {
    std::fputs(kUsage, stderr);
    return kUsageError;
  }
  if (!check_table && (sample || emit_table)) {
    std::fprintf(stderr, "tomeloom-index: %s goes with --check-table TSV\n%s",
                 sample ? "--sample" : "--emit-table", kUsage);
    return kUsageError;
  }
  if (check_table && header_given) {
    std::fprintf(stderr, "tomeloom-index: --header does not go with --check-table\n%s", kUsage);
    return kUsageError;
  }
  if (check_table) {
    try {
      return CheckTable(check_table, file, sample, emit_table);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "tomeloom-index: out of memory while checking '%s'\n", Named(check_table).c_str());
      return kFileErrors;
    }
  }

  // Running out of memory is a message like any other failure to read.
  try {
    return IndexFile(file, header_lines);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tomeloom-index: out of memory while indexing '%s'\n", Named(file).c_str());
    return kFileErrors;
  }
}
