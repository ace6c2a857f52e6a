#pragma once
// The items of an installer's archive, read with our own 7z reader: the same
// code that finds and opens the archive inside the stub.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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
};

// Finds the archive in the file (signature search from offset 0 up to 8 MiB)
// and lists its items in archive order.
bool ReadInstallerItems(const std::filesystem::path& installer, uint64_t* archiveOffset,
                        std::vector<ListedItem>* items, std::string* error);

}  // namespace builder

namespace builder {

// Decodes every item of the installer's archive and checks its CRC, with the
// reader the stub uses. False with *error naming the first item that fails.
bool VerifyInstallerArchive(const std::filesystem::path& installer, std::string* error);

}  // namespace builder
