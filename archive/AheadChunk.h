#pragma once
// The decode-ahead's chunks of decoded output, and the spares they become
// once read. A fresh allocation of a chunk's size costs a page fault on every
// page the decoder writes, and on Linux often a mapping of its own, so spent
// chunks are used again.
#include <cstddef>
#include <cstdint>

#include "archive/AheadBudget.h"

struct AheadChunk {
  // Null when out of memory.
  static AheadChunk* Allocate(size_t capacity);
  static void Free(AheadChunk* chunk);
  AheadChunk() : next(nullptr), length(0), position(0) {}
  Reservation room;  // its capacity while being filled, queued or lent; empty as a spare
  AheadChunk* next;
  size_t length;
  size_t position;
  uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// The spares, shared by the units under the budget's lock (which the
// compiler knows only as the role: the pool is reached through each unit).
// They never number more than the chunks queued at once, so they stay within
// the peak of what the budget held.
class ChunkPool {
 public:
  explicit ChunkPool(AheadBudget& budget) : budget_(budget) {}
  ~ChunkPool();
  ChunkPool(const ChunkPool&) = delete;
  ChunkPool& operator=(const ChunkPool&) = delete;

  // A chunk read to its end, or never filled: its room goes back, its memory
  // to the spares.
  void PutLocked(AheadChunk* chunk) REQUIRES(gAheadLock);
  // A spare, or null (then the caller allocates one outside the lock).
  AheadChunk* TakeLocked() REQUIRES(gAheadLock);

 private:
  AheadBudget& budget_;
  AheadChunk* spare_ GUARDED_BY(gAheadLock) = nullptr;
};
