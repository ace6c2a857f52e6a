#pragma once
// One unit of the decode-ahead's work, decoded on a thread of its own into a
// bounded queue of chunks: a whole folder, or a run of LZMA2 segments of one
// (Lzma2Segments.h). The unit never calls the scheduler: the calling thread
// feeds its rings (Feed) and takes its output (Take), which only reports when
// the rings want feeding, so that the scheduler that called it decides.
//
// Its memory: the feed rings (a reservation made by the scheduler before the
// unit starts, given back when the decoder is freed), and each queued or lent
// chunk (a reservation of its own). The unit being read queues up to
// kCurrentQueue whatever the limit says; one ahead takes a chunk only while that
// leaves the current unit's room free within the limit, and while its own
// queue stays within an equal share of the rest among the units ahead (so later
// ones cannot fill the limit before the next). The dictionary pages a decoder
// touches are its own cost, counted with the dictionaries, not room for output.
#include <cstddef>
#include <cstdint>

#include "archive/AheadMemory.h"
#include "archive/FeedRing.h"
#include "archive/FolderDecoder.h"

// Builds a unit's decoder over the pack sources the unit supplies.
class UnitDecoderFactory {
 public:
  virtual ~UnitDecoderFactory() {}
  virtual DecodeStatus Build(PackInputs* inputs, Source** decoder) = 0;
};

class AheadUnit : private PackInputs {
 public:
  enum class Taken { kData, kEnd, kFeed };

  // key: the unit's place in the extraction's order of units; rings: the ring
  // bytes the scheduler reserved for it (moved into the unit).
  AheadUnit(AheadShared& shared, uint64_t key, uint64_t dictionary, Reservation& rings);
  // Stops the thread and joins it; the queued chunks go to the spares.
  ~AheadUnit() override;
  AheadUnit(const AheadUnit&) = delete;
  AheadUnit& operator=(const AheadUnit&) = delete;

  // Calling thread: builds the decoder (its pack streams become feed rings)
  // and starts the thread. `current`: the unit being read, before its thread
  // runs. False when it could not start.
  bool Start(UnitDecoderFactory& factory, bool current);

  uint64_t Key() const { return key_; }
  // The dictionaries of its decoder while that exists (calling thread).
  uint64_t Dictionary() const { return reaped_ ? 0 : dictionary_; }
  bool Reaped() const { return reaped_; }
  // Calling thread: once the thread has decoded all of the unit (or failed),
  // joins it and frees the decoder, its dictionary and its rings, so that
  // another unit can start in its place; its output stays queued.
  bool ReapIfFinished() EXCLUDES(shared_.mutex);
  void Stop() EXCLUDES(shared_.mutex);
  // Calling thread: it becomes the unit being read.
  void MakeCurrent() EXCLUDES(shared_.mutex);
  // Calling thread: tops up its rings from the file.
  void Feed(InStream* stream);

  // Calling thread: up to `size` bytes of its first queued chunk where they
  // lie (kData), lent until the next call; or its end with the decoder's
  // status (kEnd); or, while it has nothing yet and some ring of any unit
  // wants feeding, kFeed. Otherwise waits.
  Taken Take(size_t size, const uint8_t** data, size_t* produced, DecodeStatus* status) EXCLUDES(shared_.mutex);

 private:
  Source* OpenPack(uint64_t offset, uint64_t size) override;
  bool MayProduceLocked() const REQUIRES(shared_.mutex);
  void QueueLocked(AheadChunk* chunk) REQUIRES(shared_.mutex);
  void ChunkGoneLocked(AheadChunk* chunk) REQUIRES(shared_.mutex);
  void ShowRoomLocked() REQUIRES(shared_.mutex);
  static void Body(void* self) { static_cast<AheadUnit*>(self)->Decode(); }
  void Decode();

  static const uint32_t kMaxInputs = 8;

  AheadShared& shared_;
  const uint64_t key_;
  const uint64_t dictionary_;
  Reservation rings_;
  Source* decoder_;  // owns the rings; used by the thread only once started
  FeedRing* inputs_[kMaxInputs];
  uint32_t inputCount_;  // calling thread only
  bool reaped_;          // calling thread only
  bool stop_ GUARDED_BY(shared_.mutex);
  bool current_ GUARDED_BY(shared_.mutex);
  bool finished_ GUARDED_BY(shared_.mutex);
  DecodeStatus status_ GUARDED_BY(shared_.mutex);
  AheadChunk* first_ GUARDED_BY(shared_.mutex);
  AheadChunk* last_ GUARDED_BY(shared_.mutex);
  AheadChunk* lent_ GUARDED_BY(shared_.mutex);  // read to its end, its bytes still with the caller
  uint64_t queued_ GUARDED_BY(shared_.mutex);   // chunk capacity queued and lent
  Thread thread_;  // last: joined (in the destructor) before anything above goes
};
