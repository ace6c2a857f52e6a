/*
 * Reads integers from a header buffer through one advancing position; a read that fails leaves
 * *value untouched.
 */
#include "archive/ByteReader.h"

bool ByteReader::ReadByte(uint8_t* value) {
  if (position_ >= size_) return false;
  *value = data_[position_++];
  return true;
}

// Each leading 1 bit of the first byte adds one following byte, lowest first, and the bits below
// the first 0 become the top of the value: 81 02 gives 2 | (1 << 8) = 258.
bool ByteReader::ReadNumber(uint64_t* value) {
  uint8_t first;
  if (!ReadByte(&first)) return false;
  uint8_t mask = 0x80;
  uint64_t result = 0;
  for (int i = 0; i < 8; i++) {
    if ((first & mask) == 0) {
      uint64_t high = first & (mask - 1);
      *value = result | (high << (8 * i));
      return true;
    }
    uint8_t next;
    if (!ReadByte(&next)) return false;
    result |= static_cast<uint64_t>(next) << (8 * i);
    mask >>= 1;
  }
  *value = result;
  return true;
}

bool ByteReader::ReadCount(uint32_t* value, uint64_t limit) {
  uint64_t number;
  if (!ReadNumber(&number) || number > limit || number > 0xFFFFFFFFu) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

bool ByteReader::ReadUInt32(uint32_t* value) {
  if (Remaining() < 4) return false;
  *value = GetUInt32(data_ + position_);
  position_ += 4;
  return true;
}

bool ByteReader::ReadUInt64(uint64_t* value) {
  if (Remaining() < 8) return false;
  *value = GetUInt64(data_ + position_);
  position_ += 8;
  return true;
}

bool ByteReader::Skip(uint64_t count) {
  // Compared before the cast, so a count too large for size_t cannot be cut to a small one.
  if (count > Remaining()) return false;
  position_ += static_cast<size_t>(count);
  return true;
}
