#pragma once
// Encodes the archive's folders, on several threads when asked, and writes
// their pack streams into the archive in folder order. The units of work are
// whole folders and the segments of large LZMA2 folders; every unit is coded on
// its own (own coder, own dictionary), so the bytes are the same whatever the
// thread count and whichever thread finishes first.
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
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
  // Empty: one stream coded in one go. Otherwise (a chain CanSegment accepts)
  // the ends of the pieces in the filtered stream, the last one size: each is
  // compressed on its own and the pieces are joined into one LZMA2 stream.
  std::vector<uint64_t> segmentEnds;
  // One flag a piece (empty: none set). A piece that continues the one before
  // it is coded with the window before it as the encoder's preset dictionary
  // and begins without a dictionary reset, so the stream keeps one window
  // across it: pieces only spread the encoding over threads, and a reader
  // sees one segment. A piece that does not continue is a segment of its own.
  std::vector<bool> continues;
  uint64_t primeSize = 0;  // at most this much of the window before a piece (0: all of it)
  bool Continues(size_t piece) const { return piece < continues.size() && continues[piece]; }
  // When set, the folder (coded whole, no pieces) is also coded whole by
  // alternative, and the smaller of the two goes into the archive.
  bool hasAlternative = false;
  MethodChain alternative;
  // Segments (pieces that begin with a dictionary reset).
  uint32_t Segments() const;
};

// Starts one worker thread. Empty: a plain std::thread. Tests hand in one that
// throws as std::thread does when the system has no thread to give.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

struct BatchSettings {
  unsigned threads = 1;     // 0 or 1: encode on the calling thread, straight into the archive
  std::string scratchBase;  // path prefix of the scratch files, beside the archive
  // Called on the calling thread with the input bytes encoded so far, now and
  // then (at least every few tenths of a second while encoding goes on).
  std::function<void(uint64_t done)> progress;
  ThreadStarter startThread;
};

// Units in flight (submitted, not yet written) for each worker thread; with
// pieces, one unit more than the workers in all.
constexpr size_t kUnitsPerWorker = 2;
// The calling thread reads inputs in pieces of this size.
constexpr size_t kReadChunk = 1 << 20;

// Appends each job's pack streams to out and fills records (one per job, in job
// order, substreams included). The calling thread reads the inputs of
// segmented folders and writes the archive; workers code the units. A folder
// encoded ahead waits in a scratch file until the units before it are written,
// a segment in memory; at most kUnitsPerWorker units a thread are in flight.
// False with status set on the first failure in folder order; scratch files
// are gone when this returns.
bool EncodeFolders(const std::vector<FolderJob>& jobs, const BatchSettings& settings, CountingSink* out,
                   std::vector<FolderRecord>* records, WriteStatus* status);

}  // namespace archive_writer
