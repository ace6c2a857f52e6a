#pragma once
// Finds the config block in an installer file with the stub's own scan
// (driver/ConfigBlockScan.h). Used to show what a built installer will do.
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
