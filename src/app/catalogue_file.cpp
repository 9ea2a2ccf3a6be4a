#include "app/catalogue_file.h"

#include <cstdio>
#include <string>
#include <utility>

namespace tomeloom {

int PrepareCatalogue(const CatalogueRequest& request) {
  IndexResult result;
  std::string problem;
  if (!IndexCatalogueFile(request.file, request.header_lines, &result, &problem)) {
    std::fprintf(stderr, "tomeloom: '%s' %s\n", request.file, problem.c_str());
    return 1;
  }
  if (request.check_only || result.errors > 0) {
    for (const std::string& message : result.messages) std::fprintf(stderr, "%s\n", message.c_str());
  }
  if (request.check_only) {
    std::printf("%s: %llu records in %s; %d error(s), %d warning(s)\n", request.file,
                static_cast<unsigned long long>(result.records),
                result.utf8 ? "UTF-8" : "code page 437", result.errors, result.warnings);
    return std::fflush(stdout) == 0 && result.errors == 0 ? 0 : 1;
  }
  if (result.errors > 0) {
    std::fprintf(stderr, "tomeloom: %d error(s) in %s, so it cannot be browsed\n", result.errors,
                 request.file);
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
