#pragma once
// Little-endian fields in byte strings: the PE headers, resource directories,
// version blocks and icon files the builder reads and writes. Callers check the
// bounds first.
#include <cstdint>
#include <string>

namespace builder {

inline uint16_t Get16(const std::string& b, size_t at) {
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
inline uint32_t Get32(const std::string& b, size_t at) {
  return uint32_t(Get16(b, at)) | uint32_t(Get16(b, at + 2)) << 16;
}
inline void Put16(std::string* b, size_t at, uint16_t v) {
  (*b)[at] = char(v & 0xFF);
  (*b)[at + 1] = char(v >> 8);
}
inline void Put32(std::string* b, size_t at, uint32_t v) {
  Put16(b, at, uint16_t(v));
  Put16(b, at + 2, uint16_t(v >> 16));
}

}  // namespace builder
