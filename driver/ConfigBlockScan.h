#pragma once
// The search for the config block over any input stream. The stub reads its own
// file through it and the builder reads a finished installer the same way, so
// the two cannot disagree on where a block is or whether it counts. Pure rules,
// no Windows headers.
#include <cstdint>
#include "archive/InStream.h"
#include "base/Strings.h"

// The block is searched for only within the first MiB of the file, so that a
// large archive behind it is never read by this search.
const uint32_t ConfigScanLimit = 0x100000;
const uint32_t ConfigReadBufferSize = 4096;

// Reads the bytes between the start and end markers from the start of stream.
// True with an empty block when there is no block (or an empty one). False when
// the stream cannot be read, a zero byte lies inside the block, or the block is
// still open when the scan passes ConfigScanLimit. The markers are
// NUL-terminated and hold no zero byte.
bool ScanConfigBlock(InStream& stream, const char* startMarker, const char* endMarker, ByteString& block);
