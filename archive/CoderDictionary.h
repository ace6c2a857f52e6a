#pragma once
// The dictionary an LZMA or LZMA2 coder asks for, read from its properties:
// the reader sizes its decoders' memory by it, and the builder shows it when
// it lists an installer's blocks.
#include <cstdint>

#include "archive/ArchiveModel.h"

// An LZMA2 property byte: 2 or 3 times a power of two from 4 KiB up, 40 for
// 4 GiB - 1; 0 for a byte over 40, which no decoder accepts.
inline uint64_t Lzma2DictionarySize(uint8_t property) {
  if (property > 40) return 0;
  return property == 40 ? 0xFFFFFFFFull : uint64_t(2 | (property & 1)) << (property / 2 + 11);
}

// An LZMA coder keeps its dictionary in properties 1..4 (little-endian), an
// LZMA2 coder in its one property byte. 0 for any other coder or properties of
// another length.
inline uint64_t CoderDictionarySize(const CoderInfo& coder) {
  const uint8_t* p = coder.properties;
  if (coder.methodId == kMethodLzma && coder.propertiesSize == 5)
    return uint64_t(p[1]) | uint64_t(p[2]) << 8 | uint64_t(p[3]) << 16 | uint64_t(p[4]) << 24;
  if (coder.methodId == kMethodLzma2 && coder.propertiesSize == 1) return Lzma2DictionarySize(p[0]);
  return 0;
}
