/*
 * Moves byte counts between Reservations and one shared total, and recycles chunk memory through a
 * linked list. Taking raises the total and perhaps its peak, giving back lowers it and wakes
 * waiters, and moving between two holders leaves it alone. The Locked methods expect the caller to
 * hold the mutex.
 */
#include "archive/AheadMemory.h"

#include <cstdlib>
#include <new>

void Reservation::Reset() {
  if (bytes_ == 0) return;
  MutexLock lock(shared_->mutex);
  shared_->GiveBackLocked(*this);
}

AheadChunk* AheadChunk::Allocate(AheadShared& shared, size_t capacity) {
  void* memory = malloc(sizeof(AheadChunk) + capacity);
  return memory ? new (memory) AheadChunk(shared) : nullptr;
}

AheadShared::~AheadShared() {
  MutexLock lock(mutex);
  while (spare_) {
    AheadChunk* chunk = spare_;
    spare_ = chunk->next;
    // The mutex is held here, so this relies on the chunk's room being empty: SpareLocked emptied
    // it, and Reset then returns before locking.
    chunk->~AheadChunk();
    free(chunk);
  }
}

bool AheadShared::TryTakeLocked(Reservation& into, uint64_t bytes) {
  if (held_ + bytes + currentRoom > limit_) return false;
  TakeLocked(into, bytes);
  return true;
}

void AheadShared::TakeLocked(Reservation& into, uint64_t bytes) {
  into.bytes_ += bytes;
  held_ += bytes;
  if (held_ > peakHeld_) peakHeld_ = held_;
}

void AheadShared::GiveBackLocked(Reservation& from) {
  if (from.bytes_ == 0) return;
  held_ -= from.bytes_;
  from.bytes_ = 0;
  changed.WakeAll();
}

void AheadShared::MoveLocked(Reservation& from, Reservation& to) {
  to.bytes_ += from.bytes_;
  from.bytes_ = 0;
}

uint64_t AheadShared::PeakHeld() {
  MutexLock lock(mutex);
  return peakHeld_;
}

void AheadShared::SpareLocked(AheadChunk* chunk) {
  GiveBackLocked(chunk->room);
  chunk->next = spare_;
  spare_ = chunk;
}

AheadChunk* AheadShared::TakeSpareLocked() {
  AheadChunk* chunk = spare_;
  if (chunk) spare_ = chunk->next;
  return chunk;
}
