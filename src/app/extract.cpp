#include "app/extract.h"

namespace tomeloom {

TextFile DataFile;
TextFile SelectionFile;

void ExtractRecord(uint16_t) {}

void HighlightTags(ShortString&) {}

}  // namespace tomeloom
