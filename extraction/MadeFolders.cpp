/*
 * Keeps a set of path texts in an open-addressing table with linear probing. Lookup and insertion
 * share one probe, which needs a table with an empty slot, so Contains tests for capacity 0 first
 * and Add grows before it probes.
 */
#include "extraction/MadeFolders.h"

namespace {
// FNV-1a over the UTF-16 units.
uint32_t HashOf(const WideString& text) {
  uint32_t hash = 2166136261u;
  for (uint32_t i = 0; i < text.Length(); ++i) {
    hash ^= static_cast<uint32_t>(text[i]);
    hash *= 16777619u;
  }
  return hash;
}
}  // namespace

uint32_t MadeFolders::SlotOf(const WideString& path) const {
  // The mask works as a modulo since the capacity is a power of two: with 64 slots, probing past
  // slot 63 wraps to 0.
  uint32_t mask = capacity_ - 1;
  uint32_t slot = HashOf(path) & mask;
  while (slots_[slot] && !(*slots_[slot] == path)) slot = (slot + 1) & mask;
  return slot;
}

bool MadeFolders::Contains(const WideString& path) const {
  return capacity_ != 0 && slots_[SlotOf(path)] != nullptr;
}

void MadeFolders::Add(const WideString& path) {
  // At most half full, so a search always meets an empty slot soon.
  if ((count_ + 1) * 2 > capacity_) Grow();
  uint32_t slot = SlotOf(path);
  if (slots_[slot]) return;
  slots_[slot] = new WideString(path);
  ++count_;
}

void MadeFolders::Clear() {
  for (uint32_t i = 0; i < capacity_; ++i) {
    delete slots_[i];
    slots_[i] = nullptr;
  }
  count_ = 0;
}

void MadeFolders::Grow() {
  uint32_t oldCapacity = capacity_;
  WideString** old = slots_;
  // The 33rd path gives 66 > 64, so 64 slots become 128.
  capacity_ = capacity_ ? capacity_ * 2 : 64;
  slots_ = new WideString*[capacity_]();
  // The strings move by pointer, but each needs a new probe because the mask has changed.
  for (uint32_t i = 0; i < oldCapacity; ++i)
    if (old[i]) slots_[SlotOf(*old[i])] = old[i];
  delete[] old;
}
