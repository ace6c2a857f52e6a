#pragma once
// The decode-ahead's one lock and the memory it counts against its limit.
// Everything the calling thread and the decoder threads share is a field marked
// with the lock that guards it, here or in a unit or feed ring. Bytes taken from
// the limit are always held by a Reservation that gives them back when it dies,
// so the count cannot drift from what is alive: a feed ring's bytes live as long
// as the unit's rings, a chunk's as long as it is queued or lent.
#include <cstddef>
#include <cstdint>

#include "archive/ThreadSafety.h"
#include "archive/Threads.h"

class AheadShared;

class Reservation {
 public:
  explicit Reservation(AheadShared& shared) : shared_(&shared), bytes_(0) {}
  ~Reservation() { Reset(); }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

  // Gives the bytes back now (takes the lock).
  void Reset();
  uint64_t Bytes() const { return bytes_; }

 private:
  friend class AheadShared;
  AheadShared* shared_;
  uint64_t bytes_;  // changed under the shared lock only, by its owner
};

// A chunk of decoded output. Spent chunks are kept and used again: a fresh
// allocation of this size costs a page fault on every page the decoder writes,
// and on Linux often a mapping of its own. A spare holds no reservation.
struct AheadChunk {
  static AheadChunk* Allocate(AheadShared& shared, size_t capacity);
  explicit AheadChunk(AheadShared& shared) : room(shared), next(nullptr), length(0), position(0) {}
  Reservation room;  // capacity while queued or lent
  AheadChunk* next;
  size_t length;
  size_t position;
  uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

class AheadShared {
 public:
  // The folder being read may always queue this much (four chunks); the
  // others keep it free.
  static constexpr uint64_t kChunkSize = 1 << 18;
  static constexpr uint64_t kCurrentQueue = 4 * kChunkSize;

  explicit AheadShared(uint64_t limit) : limit_(limit) {}
  ~AheadShared();
  AheadShared(const AheadShared&) = delete;
  AheadShared& operator=(const AheadShared&) = delete;

  Mutex mutex;
  // Any change of a queue, a feed ring, a stop flag or the units running.
  CondVar changed;

  uint64_t Limit() const { return limit_; }

  // Takes `bytes` into `into` while that leaves the current unit's room free
  // within the limit; false, taking nothing, otherwise.
  bool TryTakeLocked(Reservation& into, uint64_t bytes) REQUIRES(mutex);
  // Takes `bytes` whatever the limit says: the unit being read never waits
  // for the ones ahead.
  void TakeLocked(Reservation& into, uint64_t bytes) REQUIRES(mutex);
  void GiveBackLocked(Reservation& from) REQUIRES(mutex);
  void MoveLocked(Reservation& from, Reservation& to) REQUIRES(mutex);
  uint64_t HeldLocked() const REQUIRES(mutex) { return held_; }
  uint64_t PeakHeld() EXCLUDES(mutex);

  // What the unit being read may still queue: a whole queue while none is.
  uint64_t currentRoom GUARDED_BY(mutex) = kCurrentQueue;
  // Units ahead of the one being read whose decoders run; they share what the
  // limit leaves.
  uint32_t ahead GUARDED_BY(mutex) = 0;
  // Feed rings half empty or less that the calling thread should top up.
  uint32_t feedWanted GUARDED_BY(mutex) = 0;

  // A chunk read to its end: its bytes go back, its memory to the spares.
  void SpareLocked(AheadChunk* chunk) REQUIRES(mutex);
  // A spare chunk, or null (then the caller allocates one outside the lock).
  AheadChunk* TakeSpareLocked() REQUIRES(mutex);

 private:
  const uint64_t limit_;
  uint64_t held_ GUARDED_BY(mutex) = 0;
  uint64_t peakHeld_ GUARDED_BY(mutex) = 0;
  // With the chunks queued, they never number more than were queued at once,
  // so they stay within the peak of what is held.
  AheadChunk* spare_ GUARDED_BY(mutex) = nullptr;
};
