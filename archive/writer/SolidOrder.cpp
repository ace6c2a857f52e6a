/*
 * Orders the inputs of a solid folder and computes where its stream is cut. SimilarityOrder sorts
 * by content tag and folded name parts, then draws identical items together; SegmentEnds depends
 * on that adjacency, as it joins only neighbouring equal groups.
 */
#include "archive/writer/SolidOrder.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

namespace archive_writer {

namespace {

char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::u16string Folded(const std::u16string& s) {
  std::u16string out(s);
  for (char16_t& c : out) c = Fold(c);
  return out;
}

// The index comes last so that no two keys are equal: std::sort is not stable, and this keeps ties
// in the given order.
struct SortKey {
  std::string kind;
  std::u16string extension, fileName, path;
  size_t index;
  bool operator<(const SortKey& o) const {
    return std::tie(kind, extension, fileName, path, index) < std::tie(o.kind, o.extension, o.fileName, o.path, o.index);
  }
};

SortKey KeyOf(const OrderItem& item, size_t index) {
  SortKey key;
  key.kind = item.kind;
  key.path = Folded(item.name);
  size_t slash = key.path.find_last_of(u"/\\");
  key.fileName = slash == std::u16string::npos ? key.path : key.path.substr(slash + 1);
  size_t dot = key.fileName.rfind(u'.');
  // A leading dot starts no extension: ".profile" has none, while "a.tar.gz" has "gz".
  if (dot != std::u16string::npos && dot > 0) key.extension = key.fileName.substr(dot + 1);
  key.index = index;
  return key;
}

}  // namespace

// Bytes from 0x80 up count as text, so UTF-8 passes, and so does an empty head. Missing bytes read
// as zero: 7F 00 alone gives "b7f000000".
std::string ContentKind(const uint8_t* head, size_t size) {
  bool text = true;
  for (size_t i = 0; i < size && text; ++i) {
    uint8_t c = head[i];
    text = c >= 0x20 || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  }
  if (text) return "t";
  char tag[16];
  std::snprintf(tag, sizeof tag, "b%02x%02x%02x%02x", size > 0 ? head[0] : 0, size > 1 ? head[1] : 0,
                size > 2 ? head[2] : 0, size > 3 ? head[3] : 0);
  return tag;
}

std::vector<size_t> SimilarityOrder(const std::vector<OrderItem>& items) {
  std::vector<SortKey> keys;
  keys.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) keys.push_back(KeyOf(items[i], i));
  std::sort(keys.begin(), keys.end());
  // Members of each group in sorted order.
  std::map<uint64_t, std::vector<size_t>> members;
  for (const SortKey& k : keys)
    if (items[k.index].group != 0) members[items[k.index].group].push_back(k.index);
  std::vector<size_t> order;
  order.reserve(items.size());
  std::vector<bool> placed(items.size(), false);
  for (const SortKey& k : keys) {
    if (placed[k.index]) continue;
    uint64_t group = items[k.index].group;
    if (group == 0) {
      placed[k.index] = true;
      order.push_back(k.index);
      continue;
    }
    // The first member reached emits the whole group, and placed makes the outer loop skip the
    // others later.
    for (size_t m : members[group]) {
      placed[m] = true;
      order.push_back(m);
    }
  }
  return order;
}

std::vector<uint64_t> SegmentEnds(const std::vector<uint64_t>& sizes, const std::vector<uint64_t>& groups,
                                  uint64_t segmentSize) {
  std::vector<uint64_t> ends;
  uint64_t position = 0, fill = 0;
  for (size_t i = 0; i < sizes.size();) {
    // A unit: one input, or a run of identical ones.
    size_t j = i + 1;
    uint64_t unit = sizes[i];
    while (j < sizes.size() && groups[i] != 0 && groups[j] == groups[i]) unit += sizes[j++];
    i = j;
    // With segments of 10 and ungrouped sizes 6, 6, 3, the second input exceeds the 4 left, so the
    // ends are 6 and 15. A unit of 25 would instead fill those 4 first. Subtracting avoids
    // overflow, as fill stays below segmentSize here.
    if (fill > 0 && unit > segmentSize - fill && unit <= segmentSize) {
      ends.push_back(position);
      fill = 0;
    }
    while (unit > 0) {
      uint64_t take = std::min(unit, segmentSize - fill);
      position += take;
      fill += take;
      unit -= take;
      if (fill == segmentSize) {
        ends.push_back(position);
        fill = 0;
      }
    }
  }
  // An empty stream still gets one end, 0, and a last segment that filled exactly is not listed
  // twice.
  if (fill > 0 || ends.empty()) ends.push_back(position);
  return ends;
}

}  // namespace archive_writer
