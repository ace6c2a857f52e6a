#pragma once
// Where one LZMA2 stream can be decoded by several decoders at once. A stream
// written in segments resets its dictionary at the start of each; a segment
// starts at a chunk with a dictionary reset whose first LZMA chunk carries
// properties, so a fresh raw decoder can start there, and no match can reach
// before it. Finding them takes only the chunk headers (sizes and controls), not
// decoding. Consecutive segments are grouped into units of at least `minUnit`
// bytes of output; each unit's decoder needs a dictionary no larger than its
// largest segment.
//
// A stream whose headers do not walk cleanly to exactly the declared size, or
// that cannot be split, is not planned: it is decoded the ordinary way, which
// then fails (or not) exactly as it always did.
#include <cstdint>

#include "archive/DecodeSource.h"
#include "archive/FolderDecoder.h"
#include "archive/OwnedArray.h"

struct SegmentUnit {
  uint64_t packOffset;  // from the stream's start
  uint64_t packSize;    // to the stream's end for the last unit
  uint64_t unpackSize;
  uint64_t dictionary;
  bool last;
};

class Lzma2Plan {
 public:
  // Without a dictionary reset this far into the stream, a stream is taken to
  // be one segment: its headers are not walked to the end.
  static constexpr uint64_t kFirstSplitWithin = 64ull << 20;

  Lzma2Plan() : count_(0) {}
  // Walks the headers of the stream at `offset` in `stream`. True when it has
  // at least two units.
  bool Walk(InStream* stream, uint64_t offset, uint64_t packSize, uint64_t unpackSize, uint64_t dictionary,
            uint64_t minUnit);
  uint32_t Count() const { return count_; }
  const SegmentUnit& operator[](uint32_t i) const { return units_[i]; }

 private:
  class Grouper;
  bool Add(const SegmentUnit& unit);
  OwnedArray<SegmentUnit> units_;
  uint32_t count_;
};

// A unit's decoder: its pack bytes (from `inputs`, or read in place from
// `stream` when null) through a raw LZMA2 decoder with the unit's dictionary,
// its memory from `allocator` (null: malloc). A unit before the last must end
// exactly where the next begins, as if the stream ended there.
DecodeStatus BuildSegmentDecoder(InStream* stream, uint64_t streamOffset, const SegmentUnit& unit,
                                 const lzma_allocator* allocator, PackInputs* inputs, Owned<Source>* decoder);
