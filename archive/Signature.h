#pragma once
// The six bytes that start every 7z archive. They are kept in the binary with the
// first byte raised by one and restored by a static initialiser, so that the
// installer stub's own image never contains them and the signature search can
// only find the archive appended to it.
#include <cstdint>

const uint32_t kSignatureSize = 6;

// Valid once static initialisation is over.
const uint8_t* ArchiveSignature();
