// One record of sf.txt copied into "$tmp.txt", its tags in colour.
#pragma once

#include <string>

#include "platform/files.h"
#include "platform/types.h"

namespace tomeloom {

// The file each extraction writes, in the current folder.
inline constexpr char kSelectionFileName[] = "$tmp.txt";

// True when host_name leads to the file named "$tmp.txt" (itself, or through
// a link), which the next extraction replaces: a catalogue there would be
// lost to its first record.
bool IsSelectionFile(const std::string& host_name);

// "sf.txt", bound and opened by the driver, read here from its first line.
extern TextFile DataFile;
// "$tmp.txt", created anew by each extraction.
extern TextFile SelectionFile;
// "$tmp.txt" as the last extraction left it, so that a save renames no file
// that another program has put there since; all zero when there is none.
extern FileStamp SelectionStamp;

// Copies the record of entry (1 to CatalogueEntries) from DataFile, which must
// be open at its first line, into "$tmp.txt", followed by the red
// "[End of record]" line. The record is found at its RecordOffset when the
// catalogue has them, else by counting lines. A DataFile that ends before the
// record's marker ends the copy there. Every file operation is followed by
// the fatal check. The new "$tmp.txt" replaces the old one only when it is
// whole: on any way out before that, the old one stays and nothing else is
// left behind.
void ExtractRecord(uint32_t entry);

// Inserts colour escapes around the first occurrence of each known tag. The
// line keeps its maximum by losing bytes from its end; an escape that would
// leave it ending in a 0xFF without its attribute is left out.
void HighlightTags(ShortString& line);
// The same for a line of a UTF-8 catalogue (at most 255 characters), counted
// in characters: each escape's two bytes count as two, as in code page 437,
// and the line keeps at most 255 of these.
void HighlightTags(std::string& utf8_line);

}  // namespace tomeloom
