#pragma once
// What encoding an archive's folders holds in memory, so that a caller can fit
// the number of threads to a budget before it starts. The figures are upper
// bounds worked out from liblzma's own figure for the encoder and from the
// buffers EncodeFolders keeps; they depend on the method and the size of the
// largest unit, never on the data.
#include <cstdint>

#include "archive/writer/ArchiveWriter.h"
#include "archive/writer/MethodChain.h"

namespace archive_writer {

struct EncodeMemory {
  uint64_t encoder = 0;    // one coder (liblzma's figure for the chain and its dictionary)
  uint64_t perThread = 0;  // one worker: its coder and the units it holds
  uint64_t calling = 0;    // the calling thread: the segment being cut, the read buffer
};

// For folders coded by chain with options (dictionary rules, segment size),
// none holding more than dataBytes of files (all of them together, when
// nothing tighter is known). 0 figures when liblzma does not know the chain
// (an unknown preset).
EncodeMemory EstimateEncodeMemory(const MethodChain& chain, uint64_t dataBytes, const WriterOptions& options);

}  // namespace archive_writer
