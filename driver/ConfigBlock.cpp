#include "driver/ConfigBlock.h"

#include "archive/win/FileInStream.h"

bool ReadConfigBlock(const WChar* path, const char* startMarker, const char* endMarker,
                     ByteString& block) {
  block.Empty();
  FileInStream file;
  if (!file.Open(path)) return false;
  return ScanConfigBlock(file, startMarker, endMarker, block);
}
