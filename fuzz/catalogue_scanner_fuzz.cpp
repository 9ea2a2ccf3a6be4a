// The catalogue scanner on arbitrary file bytes: fed in pieces of any size,
// or read from a file, also in chunks of any size by several threads, it
// gives what it gives fed whole; its rows stay within the file and in
// order, and a usable text takes at most 38 bytes (columns in UTF-8).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "app/catalogue_index.h"
#include "screen/row_rule.h"

namespace {

void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the piece size and the header's length.
  size_t piece = 1 + data[0] % 64;
  int header = data[1] % 4;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  tomeloom::IndexResult whole = tomeloom::IndexCatalogue(bytes, "f", header);
  tomeloom::CatalogueScanner scanner(header);
  for (size_t at = 0; at < bytes.size(); at += piece) scanner.Feed(bytes.substr(at, piece));
  tomeloom::IndexResult pieces = scanner.Finish("f");

  // The same bytes as a file, named as a file in memory is.
  static const int fd = memfd_create("catalogue", 0);
  Check(fd >= 0 && ftruncate(fd, 0) == 0 && pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
        "a file in memory");
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  tomeloom::IndexResult read, named = tomeloom::IndexCatalogue(bytes, name, header);
  std::string problem;
  Check(tomeloom::IndexCatalogueFile(name, header, &read, &problem), "a file read");
  Check(read.messages == named.messages && read.utf8 == named.utf8 && read.rows.size() == named.rows.size(),
        "the same from the file");
  for (size_t r = 0; r < named.rows.size(); ++r) {
    Check(read.rows[r].text == named.rows[r].text && read.rows[r].offset == named.rows[r].offset, "the same row from the file");
  }
  // Read in chunks by several threads, the chunks as small as the pieces.
  {
    const int chunked_fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    Check(chunked_fd >= 0, "the file opened again");
    tomeloom::CatalogueScanner chunked(header);
    Check(chunked.FeedFile(chunked_fd, &problem, piece), "a file read in chunks");
    close(chunked_fd);
    tomeloom::IndexResult in_chunks = chunked.Finish(name);
    Check(in_chunks.messages == named.messages && in_chunks.utf8 == named.utf8 &&
              in_chunks.rows.size() == named.rows.size(),
          "the same in chunks");
    for (size_t r = 0; r < named.rows.size(); ++r) {
      Check(in_chunks.rows[r].text == named.rows[r].text && in_chunks.rows[r].offset == named.rows[r].offset &&
                in_chunks.rows[r].start_line == named.rows[r].start_line,
            "the same row in chunks");
    }
  }

  Check(whole.messages == pieces.messages, "the same messages in pieces");
  Check(whole.utf8 == pieces.utf8, "the same code in pieces");
  Check(whole.rows.size() == pieces.rows.size(), "the same rows in pieces");
  Check(whole.rows.size() <= tomeloom::kIndexedEntriesMax + 1, "rows kept few");
  for (size_t r = 0; r < whole.rows.size(); ++r) {
    const tomeloom::IndexRow row = whole.rows[r];
    Check(row.text == pieces.rows[r].text && row.offset == pieces.rows[r].offset &&
              row.start_line == pieces.rows[r].start_line,
          "the same row in pieces");
    Check(row.offset < bytes.size(), "a heading within the file");
    Check(row.start_line >= static_cast<uint64_t>(header) + 2, "a heading after the header");
    Check(r == 0 || (row.offset > whole.rows[r - 1].offset &&
                     row.start_line > whole.rows[r - 1].start_line),
          "rows in file order");
    if (whole.errors == 0) {
      const tomeloom::RowCode code = whole.utf8 ? tomeloom::RowCode::kUtf8 : tomeloom::RowCode::kCp437;
      const auto* text = reinterpret_cast<const uint8_t*>(row.text.data());
      Check(tomeloom::RowColumns(code, text, static_cast<uint32_t>(row.text.size())) <= tomeloom::kIndexTextMax,
            "a usable text");
    }
  }
  return 0;
}
