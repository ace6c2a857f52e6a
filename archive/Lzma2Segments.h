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
//
// The walk runs on the extraction's thread before the stream's first unit can
// start, so it must stay cheap next to decoding and must not keep a Cancel
// waiting. It reads the headers through a buffer, many a read while chunks are
// small; it gives up (one decoder then decodes the stream) when the chunks are
// so small that walking them costs about what decoding them does, or so many
// that the walk alone would take long; and it asks `check` before each read.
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

// Asked before each read of a walk. A non-zero answer (the user's Cancel, say)
// ends the walk unplanned; the caller keeps the answer and stops.
class WalkBreak {
 public:
  virtual ~WalkBreak() {}
  virtual int32_t Check() = 0;
};

class Lzma2Plan {
 public:
  // Without a dictionary reset this far into the stream, a stream is taken to
  // be one segment: its headers are not walked to the end.
  static constexpr uint64_t kFirstSplitWithin = 64ull << 20;
  // Past the first kChunksBeforeAverage chunks, chunks that hold fewer than
  // kMinAverageChunk bytes of output on average are too small for segments to
  // pay: a stored byte costs a decoder about what its header costs the walk.
  // Streams our builder writes average tens of KiB a chunk.
  static constexpr uint32_t kChunksBeforeAverage = 4096;
  static constexpr uint64_t kMinAverageChunk = 256;
  // At most this many headers a walk (a stream of 16 GiB or more in 16 KiB
  // chunks), whatever the chunks claim to hold.
  static constexpr uint32_t kMaxChunks = 1u << 20;
  // What one read brings in while the chunks are small.
  static constexpr uint32_t kReadAhead = 64u << 10;

  Lzma2Plan() : count_(0), reads_(0) {}
  // Walks the headers of the stream at `offset` in `stream`. True when it has
  // at least two units.
  bool Walk(InStream* stream, uint64_t offset, uint64_t packSize, uint64_t unpackSize, uint64_t dictionary,
            uint64_t minUnit, WalkBreak* check = nullptr);
  uint32_t Count() const { return count_; }
  const SegmentUnit& operator[](uint32_t i) const { return units_[i]; }
  uint32_t Reads() const { return reads_; }  // of the last walk

 private:
  class Grouper;
  class HeaderReader;
  bool Add(const SegmentUnit& unit);
  OwnedArray<SegmentUnit> units_;
  uint32_t count_;
  uint32_t reads_;
};

// A unit's decoder: its pack bytes (from `inputs`, or read in place from
// `stream` when null) through a raw LZMA2 decoder with the unit's dictionary,
// its memory from `allocator` (null: malloc). A unit before the last must end
// exactly where the next begins, as if the stream ended there.
DecodeStatus BuildSegmentDecoder(InStream* stream, uint64_t streamOffset, const SegmentUnit& unit,
                                 const lzma_allocator* allocator, PackInputs* inputs, Owned<Source>* decoder);
