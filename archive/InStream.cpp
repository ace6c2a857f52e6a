#include "archive/InStream.h"

#include <cstring>

bool MemoryInStream::Read(void* buffer, uint32_t size, uint32_t* bytesRead) {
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
