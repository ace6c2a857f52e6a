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

// Where the optional header of this magic (PE32+ or PE32) keeps its
// NumberOfRvaAndSizes, the data directories following it 8 bytes each; 0 for
// a magic of another kind.
inline size_t PeDirectoryCountAt(uint16_t magic) { return magic == 0x20B ? 108 : magic == 0x10B ? 92 : 0; }

// The data directory of the Authenticode certificate table.
constexpr int kPeCertificateDirectory = 4;

// Data directory `index` of a sniffed image whose first bytes are head: its
// entry's offset in head. The signing check and verify find the certificate
// table's entry this one way, so they cannot disagree on where it is.
enum class PeDirectory {
  kFound,
  kCutShort,     // head ends before the optional header's magic
  kUnknownKind,  // the magic is neither PE32 nor PE32+
  kAbsent,       // the header holds fewer directories, or head ends before the entry
};
PeDirectory FindPeDirectory(const std::string& head, uint32_t peOffset, int index, size_t* entryAt);

}  // namespace builder
