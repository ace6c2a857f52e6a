/*
 * Allocates a chunk as one block, header then data, and keeps spent ones on a last-in, first-out
 * list.
 */
#include "archive/AheadChunk.h"

#include <cstdlib>
#include <new>

AheadChunk* AheadChunk::Allocate(size_t capacity) {
  void* memory = malloc(sizeof(AheadChunk) + capacity);
  return memory ? new (memory) AheadChunk : nullptr;
}

void AheadChunk::Free(AheadChunk* chunk) {
  chunk->~AheadChunk();
  free(chunk);
}

// Every unit is gone: no other thread holds the lock or a chunk.
ChunkPool::~ChunkPool() {
  while (spare_) {
    AheadChunk* chunk = spare_;
    spare_ = chunk->next;
    AheadChunk::Free(chunk);
  }
}

void ChunkPool::PutLocked(AheadChunk* chunk) {
  // A spare thus holds no amount, so freeing it in the destructor never takes the budget's lock.
  chunk->room.ResetLocked();
  chunk->next = spare_;
  spare_ = chunk;
}

AheadChunk* ChunkPool::TakeLocked() {
  AheadChunk* chunk = spare_;
  if (chunk) spare_ = chunk->next;
  return chunk;
}
