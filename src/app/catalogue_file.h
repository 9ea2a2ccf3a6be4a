// A catalogue file named on the command line: indexed, and its problems told,
// before the terminal is touched; indexed again when it changes while it is
// browsed.
#pragma once

#include <cstdint>

#include "app/catalogue_index.h"
#include "platform/files.h"

namespace tomeloom {

struct CatalogueRequest {
  const char* file = nullptr;  // as given on the command line
  int header_lines = kIndexHeaderLines;
  bool check_only = false;  // tell every message and a summary, then end
};

// PrepareCatalogue's word that the program is to run.
constexpr int kRunOnCatalogue = -1;
// The exit code of a check whose summary could not be written (a full disk,
// a closed standard output): the input/output error of sysexits.h, which no
// other outcome uses.
constexpr int kSummaryNotWritten = 74;

// Indexes request.file. When it can be browsed (and no check was asked for)
// it becomes the catalogue in use and the result is kRunOnCatalogue; its
// warnings are not told. Otherwise the result is the exit code: 0 after a
// check that found no error, 1 for a file that cannot be read or holds
// errors, kSummaryNotWritten (with a message saying so) when the check's
// summary could not be written. Messages go to standard error, the check's
// summary to standard output.
int PrepareCatalogue(const CatalogueRequest& request);

// The file in use as it was when it was indexed last, taken just before it
// was read: a change made while it was read differs from it too.
const FileStamp& IndexedCatalogueStamp();

// Indexes the catalogue in use again, as at start, and takes its new table.
// Returns entry's number (1-based) in it: the record of the same menu text
// with as many of that text before it; 0 when there is none. A file that can
// no longer be browsed (errors, too large, unreadable) ends the program as a
// start on it would: exit code 1, what is wrong on standard error.
uint32_t IndexCatalogueAgain(uint32_t entry);

}  // namespace tomeloom
