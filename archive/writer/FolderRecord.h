#pragma once
// What the header says about one folder once its data has been written.
#include <cstdint>
#include <utility>
#include <vector>

namespace archive_writer {

struct CoderRecord {
  uint64_t methodId = 0;
  std::vector<uint8_t> properties;
  uint32_t inStreams = 1;
  uint32_t outStreams = 1;
};

struct FolderRecord {
  std::vector<CoderRecord> coders;
  std::vector<std::pair<uint32_t, uint32_t>> bindPairs;  // (in-stream, out-stream)
  std::vector<uint32_t> packedInStreams;                 // in-stream of each pack stream, in file order
  std::vector<uint64_t> unpackSizes;                     // one per out-stream
  uint32_t crc = 0;                                      // of the folder's whole output
  std::vector<uint64_t> packSizes;
  std::vector<uint32_t> packCrcs;
  std::vector<uint64_t> substreamSizes;
  std::vector<uint32_t> substreamCrcs;
  // Segments of its LZMA2 stream, each begun with a dictionary reset: units a
  // reader can decode side by side.
  uint32_t segments = 1;
};

}  // namespace archive_writer
