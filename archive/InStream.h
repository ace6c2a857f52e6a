#pragma once
// The reader's view of the file that holds the archive. The Windows glue puts a
// FileHandle behind it; tests, fuzzers and the builder use MemoryInStream or
// their own. Read may return fewer bytes than asked (0 only at the end of the
// data); false means the medium failed.
#include <cstddef>
#include <cstdint>

class InStream {
 public:
  virtual ~InStream() {}
  virtual bool Read(void* buffer, uint32_t size, uint32_t* bytesRead) = 0;
  // Absolute position from the start of the data.
  virtual bool Seek(uint64_t position) = 0;
  virtual bool GetSize(uint64_t* size) = 0;
};

// Reads exactly `size` bytes at `position`; false when the medium fails or
// the data ends before.
bool ReadAt(InStream* stream, uint64_t position, void* buffer, uint32_t size);

// An InStream over bytes the caller keeps alive.
class MemoryInStream : public InStream {
 public:
  MemoryInStream(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size), position_(0) {}
  bool Read(void* buffer, uint32_t size, uint32_t* bytesRead) override;
  bool Seek(uint64_t position) override;
  bool GetSize(uint64_t* size) override {
    *size = size_;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  uint64_t position_;
};
