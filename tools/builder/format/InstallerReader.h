#pragma once
// The items of an installer's archive, read with our own 7z reader: the same
// code that finds and opens the archive inside the stub.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/builder/support/Diagnostics.h"

namespace builder {

struct ListedItem {
  std::string path;  // UTF-8, as stored
  bool isFolder = false;
  bool isAnti = false;
  uint64_t size = 0;
  bool hasAttributes = false;
  uint32_t attributes = 0;
  bool hasModified = false;
  uint64_t modified = 0;  // FILETIME
  bool hasCrc = false;
  uint32_t crc = 0;
  int64_t block = -1;     // index of the block (folder) holding its data, -1 for none
};

// One folder of the archive: a block the stub decodes as a whole.
struct ListedBlock {
  uint64_t files = 0;
  uint64_t unpacked = 0, packed = 0;
  std::string method;       // the coders in the order they see the data when packing, "BCJ + LZMA2"
  std::vector<std::string> methods;  // the coders in stored order: "LZMA2", "BCJ"
  uint64_t dictionary = 0;  // of its LZMA or LZMA2 coders, the largest; 0 without one
};

// Finds the archive in the file (signature search from offset 0 up to 8 MiB)
// and lists its items in archive order and, when blocks is given, its folders.
bool ReadInstallerItems(const std::filesystem::path& installer, uint64_t* archiveOffset,
                        std::vector<ListedItem>* items, Diagnostics* d,
                        std::vector<ListedBlock>* blocks = nullptr);

}  // namespace builder

namespace builder {

// Decodes every item of the installer's archive and checks its CRC, with the
// reader the stub uses. False, naming the first item that fails. With sha256,
// each item's SHA-256 (hex) as decoded, by item index (empty for items
// without data): a CRC-32 is no proof that contents are the same.
bool VerifyInstallerArchive(const std::filesystem::path& installer, Diagnostics* d,
                            std::vector<std::string>* sha256 = nullptr);

}  // namespace builder
