/*
 * Serves bytes held in memory and builds exact-length reads out of short ones.
 */
#include "archive/InStream.h"

#include <cstring>

bool MemoryInStream::Read(void* buffer, uint32_t size, uint32_t* bytesRead) {
  // Seek accepts any position; past the end nothing is left, and the subtraction must not wrap.
  uint64_t left = position_ < size_ ? size_ - position_ : 0;
  uint32_t n = left < size ? static_cast<uint32_t>(left) : size;
  if (n) memcpy(buffer, data_ + position_, n);
  position_ += n;
  *bytesRead = n;
  return true;
}

bool MemoryInStream::Seek(uint64_t position) {
  position_ = position;
  return true;
}

bool ReadAt(InStream* stream, uint64_t position, void* buffer, uint32_t size) {
  if (!stream->Seek(position)) return false;
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  uint32_t total = 0;
  while (total < size) {
    uint32_t got = 0;
    // Without the zero check, data that ends early would loop forever.
    if (!stream->Read(bytes + total, size - total, &got) || got == 0) return false;
    total += got;
  }
  return true;
}
