#include "platform/cell.h"

// Clusters are interned: a cell holds the number of its text in one table
// that lives as long as the program. Text shown is finite in practice; the
// table is bounded all the same, and a cluster past the bound shows as its
// first character, with the rest of it kept in the text it came from.

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/unicode.h"

namespace tomeloom {
namespace {

constexpr size_t kMaxClusters = 1 << 20;

struct ClusterTable {
  std::vector<std::string> texts;
  std::unordered_map<std::string, uint32_t> ids;
};

ClusterTable& Clusters() {
  static ClusterTable table;
  return table;
}

}  // namespace

Cell Cell::Cluster(std::string_view utf8, const CellStyle& style, bool wide) {
  Utf8Char first = DecodeUtf8(utf8);
  if (first.length >= utf8.size()) return Unicode(first.code_point, style, wide);
  ClusterTable& table = Clusters();
  std::string key(utf8);
  auto found = table.ids.find(key);
  uint32_t id;
  if (found != table.ids.end()) {
    id = found->second;
  } else if (table.texts.size() < kMaxClusters) {
    id = static_cast<uint32_t>(table.texts.size());
    table.texts.push_back(key);
    table.ids.emplace(std::move(key), id);
  } else {
    return Unicode(first.code_point, style, wide);
  }
  Cell c;
  c.glyph_ = kUnicodeBit | kClusterBit | id | (wide ? kWideBit : 0);
  c.style_ = style;
  return c;
}

std::string_view Cell::cluster_text() const {
  if (!is_cluster()) return {};
  return Clusters().texts[glyph_ & kValueMask];
}

}  // namespace tomeloom
