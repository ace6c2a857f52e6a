#pragma once
// The config block: UTF-8 settings text stored between two markers inside the
// installer file, after the stub image and before the appended 7z archive.
#include <cstdint>
#include "base/Char.h"
#include "base/Strings.h"
#include "driver/ConfigBlockScan.h"

const uint32_t ConfigStartMarkerLength = 18;  // ";!@Install@!UTF-8!"
const uint32_t ConfigEndMarkerLength = 15;    // ";!@InstallEnd@!"

// The run-time markers. They are stored with "," as first byte and fixed to ";"
// before the entry point runs, so the stub's own image never holds the real byte
// sequences and the scan cannot stop inside the stub. NUL-terminated.
extern char ConfigStartMarker[ConfigStartMarkerLength + 1];
extern char ConfigEndMarker[ConfigEndMarkerLength + 1];

// ScanConfigBlock over the file at path; false also when it cannot be opened.
bool ReadConfigBlock(const WChar* path, const char* startMarker, const char* endMarker,
                     ByteString& block);
