#pragma once
// The folders an extraction run has made itself, by their exact path text. The
// item writer makes each folder of an item path once and then knows it stands:
// nobody else writes into the run's private output folder, so asking the
// system again for every file below it would only cost a kernel call each
// time. Pure text (no Windows headers): an open-addressing set of owned strings.
#include <cstdint>
#include "base/Strings.h"

class MadeFolders {
 public:
  MadeFolders() = default;
  ~MadeFolders() { Clear(); delete[] slots_; }
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;

  bool Contains(const WideString& path) const;
  // Adds path unless it is there already.
  void Add(const WideString& path);
  // Forgets every folder (after a folder was removed).
  void Clear();
  uint32_t Size() const { return count_; }

 private:
  // The slot holding path, or the empty slot where it would go.
  uint32_t SlotOf(const WideString& path) const;
  void Grow();

  WideString** slots_ = nullptr;
  uint32_t capacity_ = 0;  // 0 or a power of two
  uint32_t count_ = 0;
};
