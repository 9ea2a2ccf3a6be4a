#include "app/catalogue_file.h"

#include <cstdio>
#include <string>
#include <utility>

#include "app/extract.h"
#include "platform/escaped_name.h"

namespace tomeloom {

int PrepareCatalogue(const CatalogueRequest& request) {
  const std::string named = EscapedName(request.file);
  // The first record shown would take the catalogue's place.
  if (!request.check_only && IsSelectionFile(request.file)) {
    std::fprintf(stderr, "tomeloom: '%s' is %s, which each record shown replaces; give the catalogue another name\n",
                 named.c_str(), kSelectionFileName);
    return 1;
  }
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
    std::printf("%s: %llu records in %s; %d error(s), %d warning(s)\n", named.c_str(),
                static_cast<unsigned long long>(result.records),
                result.utf8 ? "UTF-8" : "code page 437", result.errors, result.warnings);
    return std::fflush(stdout) == 0 && result.errors == 0 ? 0 : 1;
  }
  if (result.errors > 0) {
    std::fprintf(stderr, "tomeloom: %d error(s) in %s, so it cannot be browsed\n", result.errors,
                 named.c_str());
    return 1;
  }
  IndexedCatalogue catalogue;
  catalogue.host_name = request.file;
  catalogue.utf8 = result.utf8;
  catalogue.rows = std::move(result.rows);
  UseIndexedCatalogue(std::move(catalogue));
  return kRunOnCatalogue;
}

}  // namespace tomeloom
