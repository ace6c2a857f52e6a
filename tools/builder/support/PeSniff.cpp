#include "tools/builder/support/PeSniff.h"

#include <cstring>

#include "tools/builder/support/LittleEndian.h"

namespace builder {

namespace {
constexpr size_t kDosHeaderSize = 0x40;
constexpr size_t kCoffHeaderEnd = 24;  // "PE\0\0" and the file header
}  // namespace

PeSniff SniffPe(const unsigned char* b, size_t size, uint32_t* peOffset) {
  if (size < kDosHeaderSize || b[0] != 'M' || b[1] != 'Z') return PeSniff::kNoMz;
  uint32_t pe = uint32_t(b[0x3C]) | uint32_t(b[0x3D]) << 8 | uint32_t(b[0x3E]) << 16 | uint32_t(b[0x3F]) << 24;
  // Added in 64 bits, because in 32 bits 0xFFFFFFF0 + 24 would wrap to 8 and pass.
  if (uint64_t(pe) + kCoffHeaderEnd > size || memcmp(b + pe, "PE\0\0", 4) != 0) return PeSniff::kNoPe;
  *peOffset = pe;
  return PeSniff::kPe;
}

PeDirectory FindPeDirectory(const std::string& head, uint32_t peOffset, int index, size_t* entryAt) {
  size_t optional = size_t(peOffset) + kCoffHeaderEnd;
  if (head.size() < optional + 2) return PeDirectory::kCutShort;
  size_t countAt = PeDirectoryCountAt(Get16(head, optional));
  if (countAt == 0) return PeDirectory::kUnknownKind;
  size_t entry = optional + countAt + 4 + size_t(index) * 8;
  if (head.size() < entry + 8 || Get32(head, optional + countAt) <= uint32_t(index)) return PeDirectory::kAbsent;
  *entryAt = entry;
  return PeDirectory::kFound;
}

}  // namespace builder
