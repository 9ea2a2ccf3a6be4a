/*
 * Turns a catalogue file into the table the program browses, once at start and again on request.
 * PrepareCatalogue runs first: it records the file's name, header length and stamp in in_use,
 * indexes the file, then either installs the rows or yields an exit code. IndexCatalogueAgain
 * relies on that record to repeat the same indexing, and carries the reader's place over by
 * matching menu texts. Failures come back as exit codes at start, but as a thrown ProgramEnded
 * later.
 */
#include "app/catalogue_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "app/extract.h"
#include "platform/escaped_name.h"
#include "platform/program_ended.h"

namespace tomeloom {

namespace {

struct CatalogueFileState {
  std::string file;
  int header_lines = kIndexHeaderLines;
  FileStamp stamp;
};
CatalogueFileState in_use;

// Reads only utf8 from result: callers have already moved its rows into the second parameter.
void Use(const IndexResult& result, IndexRows rows) {
  IndexedCatalogue catalogue;
  catalogue.host_name = in_use.file;
  catalogue.utf8 = result.utf8;
  catalogue.rows = std::move(rows);
  UseIndexedCatalogue(std::move(catalogue));
}

// Where entry's record is in rows: its menu text, counted as often as it
// comes before it.
uint32_t SameEntry(const IndexRows& old_rows, uint32_t entry, const IndexRows& rows) {
  if (entry == 0 || entry > old_rows.size()) return 0;
  const std::string_view text = old_rows.texts[entry];
  int before = 0;
  // If entry is the third "Smith", before becomes 2.
  for (uint32_t i = 1; i < entry; ++i) before += old_rows.texts[i] == text;
  for (uint32_t i = 1; i <= rows.texts.count(); ++i) {
    // before drops only on a matching text, so with 2 the third match is returned; if the new
    // table has just two, the result is 0.
    if (rows.texts[i] == text && before-- == 0) return i;
  }
  return 0;
}

}  // namespace

int PrepareCatalogue(const CatalogueRequest& request) {
  const std::string named = EscapedName(request.file);
  // The first record shown would take the catalogue's place.
  if (!request.check_only && IsSelectionFile(request.file)) {
    std::fprintf(stderr, "tomeloom: '%s' is %s, which each record shown replaces; give the catalogue another name\n",
                 named.c_str(), kSelectionFileName);
    return 1;
  }
  in_use.file = request.file;
  in_use.header_lines = request.header_lines;
  in_use.stamp = StampOfHostName(in_use.file);
  IndexResult result;
  std::string problem;
  if (!IndexCatalogueFile(request.file, request.header_lines, &result, &problem)) {
    std::fprintf(stderr, "tomeloom: '%s' %s\n", named.c_str(), problem.c_str());
    return 1;
  }
  if (request.check_only || result.errors > 0) {
    for (const std::string& message : result.messages) std::fprintf(stderr, "%s\n", message.c_str());
  }
  if (request.check_only) {
    // Cleared so that a failed write which sets no errno is told without a stale reason.
    errno = 0;
    const bool written = std::printf("%s: %llu records in %s; %d error(s), %d warning(s)%s\n", named.c_str(),
                                     static_cast<unsigned long long>(result.records),
                                     result.utf8 ? "UTF-8" : "code page 437", result.errors, result.warnings,
                                     CountingStopped(result).c_str()) >= 0 &&
                         std::fflush(stdout) == 0;
    if (!written) {
      // Saved first, as the fprintf below may change errno.
      const int why = errno;
      std::fprintf(stderr, "tomeloom: the summary of the check of '%s' cannot be written to standard output%s%s\n",
                   named.c_str(), why != 0 ? ": " : "", why != 0 ? std::strerror(why) : "");
      return kSummaryNotWritten;
    }
    return result.errors == 0 ? 0 : 1;
  }
  if (result.errors > 0) {
    std::fprintf(stderr, "tomeloom: %d error(s) in %s%s, so it cannot be browsed\n", result.errors,
                 named.c_str(), CountingStopped(result).c_str());
    return 1;
  }
  Use(result, std::move(result.rows));
  return kRunOnCatalogue;
}

// The reference is to shared state: after IndexCatalogueAgain it shows the new stamp, so copy it
// to keep the old one.
const FileStamp& IndexedCatalogueStamp() { return in_use.stamp; }

uint32_t IndexCatalogueAgain(uint32_t entry) {
  // Held locally until the new rows are in use; a throw below leaves the old table and stamp
  // paired.
  const FileStamp stamp = StampOfHostName(in_use.file);
  IndexResult result;
  std::string problem;
  if (!IndexCatalogueFile(in_use.file, in_use.header_lines, &result, &problem)) {
    throw ProgramEnded{1, "tomeloom: '" + EscapedName(in_use.file) + "' " + problem, true};
  }
  if (result.errors > 0) {
    std::string told;
    for (const std::string& message : result.messages) told += message + "\n";
    told += "tomeloom: " + EscapedName(in_use.file) + " changed while it was browsed and now has " +
            std::to_string(result.errors) + " error(s), so it cannot be browsed";
    throw ProgramEnded{1, told, true};
  }
  // Must precede Use, which replaces the old rows and empties result.rows.
  const uint32_t same = SameEntry(CatalogueInUse().rows, entry, result.rows);
  Use(result, std::move(result.rows));
  in_use.stamp = stamp;
  return same;
}

}  // namespace tomeloom
