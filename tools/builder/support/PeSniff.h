#pragma once
// Whether bytes start like a PE image: "MZ", then e_lfanew at 0x3C pointing at
// "PE\0\0" and a whole COFF file header. The payload scan, the layout check and
// the image parser all start from this.
#include <cstddef>
#include <cstdint>
#include <string>

namespace builder {

enum class PeSniff { kNoMz, kNoPe, kPe };

// *peOffset receives e_lfanew when the answer is kPe.
PeSniff SniffPe(const unsigned char* bytes, size_t size, uint32_t* peOffset);
inline PeSniff SniffPe(const std::string& bytes, uint32_t* peOffset) {
  return SniffPe(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), peOffset);
}

// The COFF machine field of a sniffed image (0x14C i386, 0x8664 x86-64).
inline uint16_t PeMachine(const unsigned char* bytes, uint32_t peOffset) {
  return uint16_t(bytes[peOffset + 4] | bytes[peOffset + 5] << 8);
}

}  // namespace builder
