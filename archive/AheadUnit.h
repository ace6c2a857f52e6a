#pragma once
// One unit of the decode-ahead's work, decoded on a thread of its own into a
// queue of chunks: a whole folder, or a run of LZMA2 segments of one
// (Lzma2Segments.h). The unit never calls the scheduler: the calling thread
// feeds its rings (Feed) and takes its output (HandOut), which only reports when
// the rings want feeding, so that the scheduler that called it decides.
//
// What it holds is reserved in its name (AheadBudget.h): its rings, its
// dictionary and its decoder's place, from its start until the decoder is
// freed, and each chunk, from before the decoder fills it until the caller has
// read it. Each chunk more is the budget's to allow. The dictionary pages a
// decoder touches are its own cost, counted with the dictionaries, not room
// for output.
#include <cstddef>
#include <cstdint>

#include "archive/AheadBudget.h"
#include "archive/AheadChunk.h"
#include "archive/FeedRing.h"
#include "archive/FolderDecoder.h"

// Builds a unit's decoder over the pack sources the unit supplies.
class UnitDecoderFactory {
 public:
  virtual ~UnitDecoderFactory() {}
  virtual DecodeStatus Build(PackInputs* inputs, Owned<Source>* decoder) = 0;
};

class AheadUnit : private PackInputs {
 public:
  enum class HandedOut { kData, kEnd, kFeed };

  // key: the unit's place in the extraction's order of units.
  AheadUnit(AheadBudget& budget, ChunkPool& chunks, uint64_t key);
  // Stops the thread and joins it; the queued chunks go to the spares.
  ~AheadUnit() override;
  AheadUnit(const AheadUnit&) = delete;
  AheadUnit& operator=(const AheadUnit&) = delete;

  // Its part of the budget's accounts.
  const AheadBudget::Unit* Account() const { return &account_; }
  // Reserves its rings, its dictionary and a decoder's place, when the budget
  // admits them (`always`: the unit being read, which never waits).
  bool ReserveLocked(uint64_t rings, uint64_t dictionary, bool always) REQUIRES(gAheadLock);

  // Calling thread: builds the decoder (its pack streams become feed rings)
  // and starts the thread. False when it could not start.
  bool Start(UnitDecoderFactory& factory);

  uint64_t Key() const { return key_; }
  bool Reaped() const { return reaped_; }
  // Calling thread: once the thread has decoded all of the unit (or failed),
  // joins it and frees the decoder, its dictionary and its rings, so that
  // another unit can start in its place; its output stays queued.
  bool ReapIfFinished() EXCLUDES(gAheadLock);
  void Stop() EXCLUDES(gAheadLock);
  // Calling thread: tops up its rings from the file.
  void Feed(InStream* stream);

  // Calling thread: up to `size` bytes of its first queued chunk where they
  // lie (kData), lent until the next call; or its end with the decoder's
  // status (kEnd); or, while it has nothing yet and some ring of any unit
  // wants feeding, kFeed. Otherwise waits.
  HandedOut HandOut(size_t size, const uint8_t** data, size_t* produced, DecodeStatus* status) EXCLUDES(gAheadLock);

 private:
  // A ring of the unit's, read by the decoder through a source that does not
  // own it: the unit frees the decoder first, then the rings.
  Owned<Source> OpenPack(uint64_t offset, uint64_t size) override;
  void QueueLocked(AheadChunk* chunk) REQUIRES(gAheadLock);
  void FreeDecoder();
  static void Body(void* self) { static_cast<AheadUnit*>(self)->Decode(); }
  void Decode();

  static const uint32_t kMaxInputs = 8;

  AheadBudget& budget_;
  ChunkPool& chunks_;
  const uint64_t key_;
  AheadBudget::Unit account_;
  Reservation ringBytes_;
  Reservation dictionary_;
  Reservation decoding_;  // its place among the decoders
  // Set before the thread starts, freed after it ends (FreeDecoder); the
  // decoder is declared after the rings it reads, so that it goes first.
  Owned<FeedRing> rings_[kMaxInputs];
  uint32_t ringCount_;
  Owned<Source> decoder_;  // used by the thread only once started
  bool reaped_;          // calling thread only
  bool stop_ GUARDED_BY(gAheadLock);
  bool finished_ GUARDED_BY(gAheadLock);
  DecodeStatus status_ GUARDED_BY(gAheadLock);
  AheadChunk* first_ GUARDED_BY(gAheadLock);
  AheadChunk* last_ GUARDED_BY(gAheadLock);
  AheadChunk* lent_ GUARDED_BY(gAheadLock);  // read to its end, its room still with the caller
  Thread thread_;  // last: joined (in the destructor) before anything above goes
};
