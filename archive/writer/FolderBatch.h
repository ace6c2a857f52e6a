#pragma once
// Encodes the archive's folders, on several threads when asked, and writes
// their pack streams into the archive in folder order. Every folder is coded on
// its own (own coder chain, own dictionary), so the bytes are the same whatever
// the thread count and whichever thread finishes first.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/writer/ByteSink.h"
#include "archive/writer/FolderRecord.h"
#include "archive/writer/MethodChain.h"

namespace archive_writer {

// One file's data in a folder: bytes held in memory, or a file read at encode time.
struct FolderInput {
  const std::vector<uint8_t>* bytes = nullptr;
  std::string sourcePath;  // when bytes is null
  uint64_t size = 0;
};

struct FolderJob {
  MethodChain method;
  uint64_t size = 0;  // the sum of the inputs' sizes
  std::vector<FolderInput> inputs;
};

struct BatchSettings {
  unsigned threads = 1;     // 0 or 1: encode on the calling thread, straight into the archive
  std::string scratchBase;  // path prefix of the scratch files, beside the archive
  // Called on the calling thread with the input bytes encoded so far, now and
  // then (at least every few tenths of a second while encoding goes on).
  std::function<void(uint64_t done)> progress;
};

// Appends each job's pack streams to out and fills records (one per job, in job
// order, substreams included). A folder encoded ahead waits in a scratch file
// until the folders before it are written; at most twice the thread count are in
// flight. False with status set on the first failure in folder order; scratch
// files are gone when this returns.
bool EncodeFolders(const std::vector<FolderJob>& jobs, const BatchSettings& settings, CountingSink* out,
                   std::vector<FolderRecord>* records, WriteStatus* status);

}  // namespace archive_writer
