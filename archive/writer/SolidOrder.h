#pragma once
// Where files go inside a solid folder, and where a folder's stream is cut into
// segments. Pure rules on names, sizes and content keys: the caller reads the
// files.
#include <cstdint>
#include <string>
#include <vector>

namespace archive_writer {

struct OrderItem {
  std::u16string name;  // the stored path
  std::string kind;     // what the content looks like (see ContentKind)
  uint64_t group = 0;   // equal non-zero groups: identical content
};

// A short tag for the sort: "t" for text, otherwise "b" and the first four bytes
// (executables, images and compressed files of one format share their magic).
std::string ContentKind(const uint8_t* head, size_t size);

// The order to store items in: like content together (kind, then extension,
// then file name, then path, case-folded for ASCII), every item of a group right
// after the first of them, so that a copy of a file follows it within the
// dictionary and costs a few bytes. Ties keep the given order. Returns indices.
std::vector<size_t> SimilarityOrder(const std::vector<OrderItem>& items);

// The ends of the segments of a folder stream made of inputs of the given sizes
// (groups as above, adjacent when identical), each at most segmentSize bytes.
// An input or a run of identical inputs that fits in a segment but not in what
// is left of the current one begins the next, so that a copy never lies in
// another segment than its original; larger ones are cut where a segment fills.
// The last end is the stream's size. segmentSize > 0.
std::vector<uint64_t> SegmentEnds(const std::vector<uint64_t>& sizes, const std::vector<uint64_t>& groups,
                                  uint64_t segmentSize);

}  // namespace archive_writer
