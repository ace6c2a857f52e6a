#include "archive/DictionaryCache.h"

#include <cstdlib>

namespace {

// Each block starts with its capacity; the caller's bytes follow, aligned as
// malloc aligns.
const size_t kHeader = 16;

size_t CapacityOf(void* block) { return *static_cast<size_t*>(block); }

void* NewBlock(size_t capacity) {
  if (capacity > SIZE_MAX - kHeader) return nullptr;
  void* block = malloc(capacity + kHeader);
  if (block) *static_cast<size_t*>(block) = capacity;
  return block;
}

void* Payload(void* block) { return static_cast<uint8_t*>(block) + kHeader; }
void* BlockOf(void* payload) { return static_cast<uint8_t*>(payload) - kHeader; }

}  // namespace

DictionaryCache::DictionaryCache()
    : keptCount_(0), fresh_(0), reused_(0) {
  allocator_.alloc = &DictionaryCache::Alloc;
  allocator_.free = &DictionaryCache::Release;
  allocator_.opaque = this;
}

DictionaryCache::~DictionaryCache() { Trim(); }

void* DictionaryCache::Alloc(void* opaque, size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return static_cast<DictionaryCache*>(opaque)->Allocate(count * size);
}

void DictionaryCache::Release(void* opaque, void* pointer) {
  if (pointer) static_cast<DictionaryCache*>(opaque)->Free(pointer);
}

void* DictionaryCache::Allocate(size_t size) {
  if (size < kMinKept) {
    void* block = NewBlock(size);
    return block ? Payload(block) : nullptr;
  }
  MutexLock lock(mutex_);
  uint32_t best = keptCount_;
  for (uint32_t i = 0; i < keptCount_; i++) {
    size_t capacity = CapacityOf(kept_[i]);
    if (capacity < size || size < capacity - capacity / 8) continue;
    if (best == keptCount_ || capacity < CapacityOf(kept_[best])) best = i;
  }
  void* block = nullptr;
  if (best < keptCount_) {
    block = kept_[best];
    kept_[best] = kept_[--keptCount_];
    reused_++;
  } else {
    // None fits: the kept ones go first, so that what is held grows only as
    // it would without the cache.
    DropKeptLocked();
    block = NewBlock(size);
    if (!block) return nullptr;
    fresh_++;
  }
  return Payload(block);
}

// Kept blocks plus those in use never pass the most in use at once: a freed
// block only moves from one to the other, and none is allocated while any is
// kept.
void DictionaryCache::Free(void* payload) {
  void* block = BlockOf(payload);
  size_t capacity = CapacityOf(block);
  if (capacity < kMinKept) {
    free(block);
    return;
  }
  MutexLock lock(mutex_);
  if (keptCount_ == kMaxKept) {
    free(block);
    return;
  }
  kept_[keptCount_++] = block;
}

void DictionaryCache::Trim() {
  MutexLock lock(mutex_);
  DropKeptLocked();
}

void DictionaryCache::DropKeptLocked() {
  while (keptCount_ > 0) free(kept_[--keptCount_]);
}

uint32_t DictionaryCache::FreshBlocks() {
  MutexLock lock(mutex_);
  return fresh_;
}

uint32_t DictionaryCache::ReusedBlocks() {
  MutexLock lock(mutex_);
  return reused_;
}
