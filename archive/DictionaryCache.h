#pragma once
// An allocator for the decode-ahead's liblzma decoders that keeps the big
// blocks (dictionaries) a finished decoder frees and gives them to the next
// decoder that asks for one of about the same size. Every unit of a segmented
// stream builds a decoder of its own; with fresh memory each would fault in
// every page of its dictionary again (one page fault per 4 KiB of output, a
// large part of the decode-ahead's cost on one core).
//
// Memory: a new block is allocated only after every kept one is freed, so the
// blocks in use and those kept together never pass the most that were in use
// at once, each counted at its size: the cache never makes the process hold
// more than its running decoders did, but for the slack of a block lent for a
// request a little smaller (at least seven eighths of its size).
#include <lzma.h>

#include <cstddef>
#include <cstdint>

#include "base/ThreadSafety.h"
#include "base/Threads.h"

class DictionaryCache {
 public:
  // Blocks smaller than this are not kept (liblzma's small structures).
  static constexpr size_t kMinKept = 1 << 20;
  static constexpr uint32_t kMaxKept = 8;

  DictionaryCache();
  ~DictionaryCache();
  DictionaryCache(const DictionaryCache&) = delete;
  DictionaryCache& operator=(const DictionaryCache&) = delete;

  // For lzma_stream::allocator; valid while this object lives, and every
  // decoder built with it must be ended before.
  const lzma_allocator* Allocator() const { return &allocator_; }

  void* Allocate(size_t size) EXCLUDES(mutex_);
  void Free(void* block) EXCLUDES(mutex_);
  // Frees the blocks kept: when the next decoder is not built with this
  // allocator, they would only add to what it takes.
  void Trim() EXCLUDES(mutex_);

  // Blocks allocated fresh and lent again from the cache (for tests and the bench).
  uint32_t FreshBlocks() EXCLUDES(mutex_);
  uint32_t ReusedBlocks() EXCLUDES(mutex_);

 private:
  static void* Alloc(void* opaque, size_t count, size_t size);
  static void Release(void* opaque, void* pointer);
  void DropKeptLocked() REQUIRES(mutex_);

  lzma_allocator allocator_;
  Mutex mutex_;
  void* kept_[kMaxKept] GUARDED_BY(mutex_);  // each a block's start, its header
  uint32_t keptCount_ GUARDED_BY(mutex_);
  uint32_t fresh_ GUARDED_BY(mutex_);
  uint32_t reused_ GUARDED_BY(mutex_);
};
