#pragma once
// What LookUpPath and FolderScan report about one item.
#include <windows.h>
#include <cstdint>
#include "base/Strings.h"

struct PathInfo {
  uint64_t size = 0;        // bytes; a stream's own size for streams; 0 where the form has none
  FILETIME created = {0, 0};
  FILETIME accessed = {0, 0};
  FILETIME modified = {0, 0};
  uint32_t attributes = 0;  // FILE_ATTRIBUTE_* bits
  bool isStream = false;    // an alternate data stream
  WideString name;          // final component as the system reports it (C: for a drive root)

  bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  void Reset() { *this = PathInfo(); }
};
