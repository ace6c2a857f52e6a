#pragma once
// Bounds-checked reading of header bytes: every read checks what is left, so a
// forged count or size can at worst make a read fail, never reach past the buffer.
#include <cstddef>
#include <cstdint>

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size), position_(0) {}

  size_t Remaining() const { return size_ - position_; }
  size_t Position() const { return position_; }
  const uint8_t* Current() const { return data_ + position_; }

  bool ReadByte(uint8_t* value);
  // The format's variable-length number (1 to 9 bytes).
  bool ReadNumber(uint64_t* value);
  // A number that must fit 32 bits and not exceed limit.
  bool ReadCount(uint32_t* value, uint64_t limit);
  bool ReadUInt32(uint32_t* value);
  bool ReadUInt64(uint64_t* value);
  bool Skip(uint64_t count);

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_;
};

inline uint32_t GetUInt32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetUInt64(const uint8_t* p) {
  return static_cast<uint64_t>(GetUInt32(p)) | (static_cast<uint64_t>(GetUInt32(p + 4)) << 32);
}
