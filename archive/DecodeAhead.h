#pragma once
// Decode-ahead across folders. Each folder worth a thread is decoded on a thread
// of the library into a bounded queue of chunks: the folder being read a few
// chunks ahead of the calling thread (so that checking and writing its items
// overlaps decoding), and the next folder of the extraction as far ahead as the
// limit allows. When the extraction reaches the next folder, the calling thread
// reads its output from the queue and the folder after it starts ahead.
// Callbacks stay on the calling thread and in archive order, because only the
// calling thread ever reads a queue.
//
// The calling thread is also the only one that touches the InStream: it feeds
// each running decoder's pack streams from the file (Feed after each chunk of
// its own work, and while it waits for output). The threads only decode.
//
// Memory: the dictionaries of the running decoders (the folder being read and
// at most one ahead) plus what the decode-ahead holds: a ring of at most 1 MiB
// per pack stream of a threaded folder and the queued output. The folder being
// read queues at most kCurrentQueue. The folder ahead starts only when its rings
// leave that queue room within the limit, and takes a chunk only while it still
// does, so what is held stays within the limit (the dictionary pages a decoder
// touches are its own cost, not room for output). When the rings alone pass
// the limit, nothing runs ahead. A folder smaller than kMinFolderSize is not
// worth a thread and is decoded in place.
#include <cstdint>

#include "archive/DecodeSource.h"
#include "archive/FolderDecoder.h"
#include "archive/Threads.h"

class AheadFolder;

// State the calling thread and the decoder threads share, under `mutex`.
struct AheadShared {
  Mutex mutex;
  CondVar changed;  // any change of a queue, a feed ring or a stop flag
  uint64_t held;    // feed rings and reserved output chunks of every folder
  uint64_t peakHeld;
  uint64_t limit;   // for everything held
  AheadShared() : held(0), peakHeld(0), limit(0) {}
  void Hold(uint64_t bytes) {
    held += bytes;
    if (held > peakHeld) peakHeld = held;
  }
  void Release(uint64_t bytes) { held -= bytes; }
};

class DecodeAhead {
 public:
  static constexpr uint64_t kMinFolderSize = 1 << 20;
  static constexpr uint64_t kChunkSize = 1 << 18;
  static constexpr uint64_t kCurrentQueue = 4 * kChunkSize;

  // limit 0: nothing runs ahead.
  DecodeAhead(InStream* stream, uint64_t dataStart, const StreamsInfo& streams, const DecoderSettings& settings,
              uint64_t limit);
  // Stops and joins every thread.
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // Starts decoding `folder` ahead, unless something already runs ahead, the
  // limit is 0 or has no room for its rings, the folder is small, or it cannot
  // be started (out of memory, no thread, a graph that does not build): that
  // folder is then started or decoded in place when its turn comes, with the
  // same results.
  void Start(uint32_t folder);
  // Stops the folder read before and makes `folder` the one read. Its output
  // comes from the returned source (which blocks, feeding, while the thread
  // decodes): the folder that ran ahead, or a thread started for it now. Null
  // when the folder is to be decoded in place (small, limit 0, or no thread
  // could be started); then nothing runs any more.
  Source* Take(uint32_t folder);
  // Tops up the pack streams of the threaded folders from the file. Never waits
  // for a thread.
  void Feed();

  uint32_t ThreadsStarted() const { return threadsStarted_; }
  uint64_t PeakHeld();

 private:
  friend class AheadFolder;
  AheadFolder* Launch(uint32_t folder, bool current);
  bool NeedsFeedLocked() const;

  InStream* stream_;
  uint64_t dataStart_;
  const StreamsInfo& streams_;
  const DecoderSettings& settings_;
  AheadShared shared_;
  AheadFolder* current_;  // threaded folder being read, or null
  AheadFolder* next_;     // folder decoded ahead, or null
  uint32_t threadsStarted_;
};
