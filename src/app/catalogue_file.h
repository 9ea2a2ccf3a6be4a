// A catalogue file named on the command line: indexed, and its problems told,
// before the terminal is touched.
#pragma once

#include "app/catalogue_index.h"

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

}  // namespace tomeloom
