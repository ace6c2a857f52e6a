#pragma once
// The payload as a 7z archive: LZMA2, solid, with x86 code in a folder of its
// own behind the BCJ filter.
#include <filesystem>
#include <string>
#include <vector>

#include "tools/builder/PayloadScan.h"

namespace builder {

struct ArchiveSummary {
  size_t files = 0, folders = 0, codeFiles = 0, compressionUnits = 0, bcjUnits = 0;
  uint64_t dataBytes = 0;
};

// Writes items to archivePath. On failure no file is left there.
bool WritePayloadArchive(const std::vector<PayloadItem>& items, const std::filesystem::path& archivePath,
                         std::string* error, ArchiveSummary* summary = nullptr);

}  // namespace builder
