// make_char_classes OUT.cpp: writes the table behind CharClass (platform/
// unicode.h) from the utf8proc the build links, so that a page of text reads
// a few small blocks of it instead of utf8proc's whole property table.
//
// This is the one place where a character's width, printability and the
// grapheme rules' answers for it are asked of utf8proc for the table.

#include <utf8proc.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/unicode.h"

namespace {

using namespace tomeloom;

// The state starts at 0 on each call, so the answer concerns this pair alone and carries nothing
// from characters before prev.
bool Breaks(char32_t prev, char32_t next) {
  utf8proc_int32_t state = 0;
  return utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev), static_cast<utf8proc_int32_t>(next),
                                          &state);
}

// Controls count as one column here, where utf8proc would answer 0.
int Width(char32_t cp) {
  if (cp < 0x7F || IsControl(cp)) return 1;
  return utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
}

// Refuses unassigned, control, format, surrogate and private-use characters and the line and
// paragraph separators. Blanks and combining marks count as printable.
bool Printable(char32_t cp) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return false;
    default:
      return true;
  }
}

bool PlainBase(char32_t cp) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(cp))->boundclass == UTF8PROC_BOUNDCLASS_OTHER;
}

// Packs the answers for one character into a byte: its width as a number from 0 to 2, with the
// flags added by OR.
uint8_t ClassBits(char32_t cp) {
  // A character after which only a joining one continues its cluster breaks
  // before one of every other class: letters, the Hangul jamo and syllables,
  // pictographs, regional indicators.
  static constexpr char32_t kFollowers[] = {'a', 0x1100, 0x1161, 0x11A8, 0xAC00, 0xAC01, 0x1F600, 0x1F1E6};
  const int width = Width(cp);
  // Stops the build, because a width outside the range would spill into the flags: -1 as a uint8_t
  // is 0xFF and sets every bit.
  if (width < 0 || width > 2) {
    std::fprintf(stderr, "make_char_classes: U+%04X has width %d\n", static_cast<unsigned>(cp), width);
    std::exit(1);
  }
  uint8_t bits = kCharInTable | static_cast<uint8_t>(width);
  if (Printable(cp)) bits |= kCharPrintable;
  const bool plain = PlainBase(cp);
  if (plain) bits |= kCharPlainBase;
  // U+0301 after 'a' gives no break, so it joins; a letter after 'a' does not.
  const bool joins = !Breaks('a', cp);
  if (joins) bits |= kCharJoins;
  bool ends = !joins && cp != 0x200D;
  // A plain base needs no trial. Others must break before every follower: U+1100 does not break
  // before the vowel U+1161, so it does not get kCharEndsCluster.
  if (!plain) {
    for (char32_t next : kFollowers) ends = ends && Breaks(cp, next);
  }
  if (ends) bits |= kCharEndsCluster;
  return bits;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_char_classes OUT.cpp\n");
    return 2;
  }
  constexpr char32_t kBlock = char32_t{1} << kCharClassShift;
  constexpr char32_t kPerList = char32_t{1} << (kCharClassGroupShift - kCharClassShift);
  std::vector<std::vector<uint8_t>> blocks;
  std::map<std::vector<uint8_t>, size_t> known_blocks;
  std::vector<uint8_t> block_of;  // one per block of characters
  // Builds the table in three levels: a group number picks a list, the list picks a block, and the
  // block holds the bytes. Equal blocks are stored once: emplace hands back the number of an
  // earlier equal one, and only a new one is appended, so numbers match positions in blocks.
  for (char32_t start = 0; start < kCharClassEnd; start += kBlock) {
    std::vector<uint8_t> block(kBlock);
    for (char32_t k = 0; k < kBlock; ++k) block[k] = ClassBits(start + k);
    auto [at, added] = known_blocks.emplace(block, blocks.size());
    if (added) blocks.push_back(block);
    block_of.push_back(static_cast<uint8_t>(at->second));
  }
  std::vector<std::vector<uint8_t>> lists;
  std::map<std::vector<uint8_t>, size_t> known_lists;
  std::vector<uint8_t> groups;
  // Takes kPerList block numbers at a time, so block_of must hold a whole multiple of kPerList.
  for (size_t i = 0; i < block_of.size(); i += kPerList) {
    std::vector<uint8_t> list(block_of.begin() + static_cast<std::ptrdiff_t>(i),
                              block_of.begin() + static_cast<std::ptrdiff_t>(i + kPerList));
    auto [at, added] = known_lists.emplace(list, lists.size());
    if (added) lists.push_back(list);
    groups.push_back(static_cast<uint8_t>(at->second));
  }
  // Numbers were already cut to a byte above, so a count over 256 has to stop here, before
  // anything is written.
  if (blocks.size() > 256 || lists.size() > 256) {
    std::fprintf(stderr, "make_char_classes: %zu blocks and %zu lists do not fit in a byte each\n",
                 blocks.size(), lists.size());
    return 1;
  }
  // Past U+10FFFF utf8proc answers with its default property.
  const uint8_t beyond = static_cast<uint8_t>(
      utf8proc_charwidth(kCharClassEnd) | (Printable(kCharClassEnd) ? kCharPrintable : 0) |
      (PlainBase(kCharClassEnd) ? kCharPlainBase : 0));

  std::string out;
  out += "// Made by tools/make_char_classes.cpp from utf8proc ";
  out += utf8proc_version();
  out += "; not to be edited.\n#include \"platform/unicode.h\"\n\nnamespace tomeloom {\n\n";
  char line[64];
  // This byte lacks kCharInTable, which every byte from ClassBits has.
  std::snprintf(line, sizeof line, "const uint8_t kCharClassBeyond = 0x%02X;\n\n", beyond);
  out += line;
  // Writes the rows one after another without marks between them, so byte k of block b is at b *
  // kBlock + k. A new line starts before every twentieth number.
  auto emit = [&](const char* declaration, const std::vector<std::vector<uint8_t>>& rows) {
    out += declaration;
    out += " = {";
    size_t n = 0;
    for (const auto& row : rows) {
      for (uint8_t b : row) {
        std::snprintf(line, sizeof line, "%s%u,", n++ % 20 ? " " : "\n    ", b);
        out += line;
      }
    }
    out += "\n};\n\n";
  };
  emit("const uint8_t kCharClassGroups[]", {groups});
  emit("const uint8_t kCharClassLists[]", lists);
  emit("const uint8_t kCharClassBlocks[]", blocks);
  out += "}  // namespace tomeloom\n";

  const std::string path = argv[1];
  // The text goes to a file beside the target and is renamed over it at the end, so a failed write
  // does not leave a half-made source under the real name.
  const std::string temporary = path + ".new";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  // The order matters: fclose may be what reports a failed write of buffered data, so the rename
  // waits for it.
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0 ||
      std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    return 1;
  }
  std::fprintf(stderr, "make_char_classes: %zu blocks of %u in %zu lists, %zu bytes\n", blocks.size(),
               static_cast<unsigned>(kBlock), lists.size(), blocks.size() * kBlock + lists.size() * kPerList + groups.size());
  return 0;
}
