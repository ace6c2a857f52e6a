#pragma once
// Finds the config block in an installer file exactly as the stub does: 4,096-byte
// pieces from offset 0, the first start marker wins, the scan gives up once it
// has passed the first MiB. Used to show what a built installer will do.
#include <cstdio>
#include <string>

namespace builder {

enum class ConfigScanResult {
  NoBlock,     // no start marker within the limit (or an empty block): built-in settings
  Block,       // *text holds the bytes between the markers
  Unreadable,  // read error, zero byte inside the block, or block unfinished at the limit
};

ConfigScanResult ScanConfigBlock(FILE* file, std::string* text);

}  // namespace builder
