#pragma once
// The config block: UTF-8 settings text stored between two markers inside the
// installer file, after the stub image and before the appended 7z archive.
#include <cstdint>
#include "base/Char.h"
#include "base/Strings.h"

// The block is searched for only within the first MiB of the file, so that a
// large archive behind it is never read by this search.
const uint32_t ConfigScanLimit = 0x100000;
const uint32_t ConfigReadBufferSize = 4096;

const uint32_t ConfigStartMarkerLength = 18;  // ";!@Install@!UTF-8!"
const uint32_t ConfigEndMarkerLength = 15;    // ";!@InstallEnd@!"

// The run-time markers. They are stored with "," as first byte and fixed to ";"
// before the entry point runs, so the stub's own image never holds the real byte
// sequences and the scan cannot stop inside the stub. NUL-terminated.
extern char ConfigStartMarker[ConfigStartMarkerLength + 1];
extern char ConfigEndMarker[ConfigEndMarkerLength + 1];

// Reads the bytes between the start and end markers from the file at path.
// True with an empty block when there is no block (or an empty one). False when
// the file cannot be opened or read, a zero byte lies inside the block, or the
// block is still open when the scan passes ConfigScanLimit. The markers are
// NUL-terminated and hold no zero byte.
bool ReadConfigBlock(const WChar* path, const char* startMarker, const char* endMarker,
                     ByteString& block);
