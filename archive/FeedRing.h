#pragma once
// One pack stream (or a piece of one) of a unit decoded on a thread: a ring the
// calling thread fills from the file and the decoder thread reads. Only the
// calling thread touches the InStream. Outside the lock the feeder writes only
// the ring's free part and the reader only its filled part. The ring's memory is
// counted by the unit's reservation for its rings.
#include <cstddef>
#include <cstdint>

#include "archive/AheadBudget.h"
#include "archive/DecodeSource.h"

class FeedRing : public Source {
 public:
  static constexpr size_t kMaxCapacity = 1 << 20;
  // What a ring for `size` bytes of pack stream takes.
  static uint64_t CapacityFor(uint64_t size) { return size < kMaxCapacity ? size : kMaxCapacity; }

  FeedRing(AheadBudget& budget, uint64_t offset, uint64_t size);
  ~FeedRing() override;
  FeedRing(const FeedRing&) = delete;
  FeedRing& operator=(const FeedRing&) = delete;

  // Calling thread, before the decoder runs; false when out of memory.
  bool Allocate();
  // Decoder thread: waits for bytes, the end, or the stop.
  DecodeStatus Read(uint8_t* buffer, size_t size, size_t* produced) override EXCLUDES(gAheadLock);
  // Decoder thread: the microseconds Read waited for the feeder since the
  // last call, which are not the decoder's pace.
  uint64_t TakeWaited();
  // Calling thread: one read from the file into the free part of the ring, if
  // it is half empty or less. A file that ends inside the pack stream is a cut
  // archive (a data error), as when the stream is read in place.
  void Feed(InStream* stream) EXCLUDES(gAheadLock);
  // Calling thread: the unit is dropped; a waiting reader gives up.
  void Stop() EXCLUDES(gAheadLock);

 private:
  bool WantsFeedLocked() const REQUIRES(gAheadLock) { return !done_ && !stop_ && count_ <= capacity_ / 2; }
  // Keeps the shared count of rings that want feeding in step with this one.
  void UpdateWantLocked() REQUIRES(gAheadLock);

  AheadBudget& budget_;
  Owned<uint8_t[]> ring_;
  size_t capacity_;
  size_t head_ GUARDED_BY(gAheadLock);
  size_t count_ GUARDED_BY(gAheadLock);
  uint64_t offset_;  // next file position to feed from (calling thread only)
  uint64_t toFeed_;  // calling thread only
  bool done_ GUARDED_BY(gAheadLock);
  bool stop_ GUARDED_BY(gAheadLock);
  bool wanting_ GUARDED_BY(gAheadLock);  // counted in budget_.feedWanted
  DecodeStatus end_ GUARDED_BY(gAheadLock);
  uint64_t waited_;  // decoder thread only
};
