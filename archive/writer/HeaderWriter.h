#pragma once
// Serialises the 7z header: the streams info of the folders and the items'
// properties, and the descriptor of an encoded (compressed) header.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/writer/FolderRecord.h"

namespace archive_writer {

struct HeaderItem {
  std::u16string name;
  bool hasStream = false;  // takes the next substream
  bool isFolder = false;   // only for items without a stream
  bool isAnti = false;     // only for items without a stream
  bool hasAttributes = false;
  uint32_t attributes = 0;
  bool hasModified = false;
  uint64_t modified = 0;
};

struct HeaderLayout {
  bool folderCrcs = false;   // folder CRCs in the coders info (else every CRC with the substreams)
  bool packCrcs = false;     // CRCs of the packed streams
  uint32_t dummyPadding = 0; // bytes of padding property before the names (0: none)
};

void WriteNumber(std::vector<uint8_t>* out, uint64_t value);

std::vector<uint8_t> BuildHeader(const std::vector<HeaderItem>& items, const std::vector<FolderRecord>& folders,
                                 const HeaderLayout& layout);

// The next-header block that points at a header stored packed at packPos
// (counted from the end of the signature header) and coded as folder says.
std::vector<uint8_t> BuildEncodedHeaderDescriptor(const FolderRecord& folder, uint64_t packPos);

// The 32-byte signature header.
std::vector<uint8_t> BuildSignatureHeader(uint64_t nextHeaderOffset, uint64_t nextHeaderSize, uint32_t nextHeaderCrc);

}  // namespace archive_writer
