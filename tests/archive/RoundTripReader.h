#pragma once
// Reads an archive with our reader core and collects everything a test wants
// to compare: each item's model entry, name, data and per-item status.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/ArchiveReader.h"

namespace writer_test {

struct ReadItem {
  ArchiveItem info;
  std::u16string name;
  std::vector<uint8_t> data;
  ItemStatus status = ItemStatus::kOther;
  bool ended = false;
};

struct ReadResult {
  OpenStatus open = OpenStatus::kReadError;
  ExtractStatus extract = ExtractStatus::kBadArguments;
  std::vector<ReadItem> items;
};

// Opens path (a file) and extracts every item into memory.
ReadResult ReadArchive(const std::string& path);

}  // namespace writer_test
