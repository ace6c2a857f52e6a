#pragma once
// Decode-ahead across folders, several at once. Each folder worth a thread is
// decoded on a thread of the library into a bounded queue of chunks: the folder
// being read a few chunks ahead of the calling thread (so that checking and
// writing its items overlaps decoding), and the next folders of the extraction,
// in its order, as far ahead as the limits allow. When the extraction reaches
// the next folder, the calling thread reads its output from the queue and
// further folders start. Callbacks stay on the calling thread and in archive
// order, because only the calling thread ever reads a queue.
//
// The calling thread is also the only one that touches the InStream: it feeds
// each running decoder's pack streams from the file (Feed after each chunk of
// its own work, and while it waits for output). The threads only decode.
//
// How many run: at most `folders` decoders at once, the folder being read (on a
// thread or in place) included; one beyond the first starts only while the
// dictionaries of all running decoders, its own included, fit `budget`. A
// folder ahead whose decoder has finished frees the decoder and its place at
// once; its output waits in its queue.
//
// Memory: those dictionaries plus what the decode-ahead holds, which stays
// within `limit`: a ring of at most 1 MiB per pack stream of a threaded folder
// and the queued output. The folder being read queues at most kCurrentQueue
// and always may, so it never waits for the folders ahead. A folder ahead
// starts only when its rings leave that queue room within the limit, and takes
// a chunk only while it still does and while its own queue stays within an
// equal share of the rest among the folders ahead (so later folders cannot fill
// the limit before the next one). The dictionary pages a decoder touches are
// its own cost, not room for output. When the rings alone pass the limit,
// nothing runs ahead. A folder smaller than kMinFolderSize is not worth a
// thread and is decoded in place.
#include <cstdint>

#include "archive/DecodeSource.h"
#include "archive/FolderDecoder.h"
#include "archive/Threads.h"

class AheadFolder;
struct AheadChunk;

struct AheadSettings {
  uint64_t limit;    // for everything held; 0: every folder is decoded in place
  uint32_t folders;  // decoders at once, at least 1
  uint64_t budget;   // for the dictionaries of the decoders beyond the first
};

// State the calling thread and the decoder threads share, under `mutex`.
struct AheadShared {
  Mutex mutex;
  CondVar changed;  // any change of a queue, a feed ring, a stop flag or the folders running
  uint64_t held;    // feed rings and reserved output chunks of every folder
  uint64_t peakHeld;
  uint64_t limit;   // for everything held
  const AheadFolder* current;  // threaded folder being read, or null
  uint32_t ahead;              // folders running ahead
  // Chunks read to the end, kept for the next ones. With the chunks queued
  // they never number more than were queued at once, so they stay within the
  // peak of what is held.
  AheadChunk* spare;
  AheadShared() : held(0), peakHeld(0), limit(0), current(nullptr), ahead(0), spare(nullptr) {}
  ~AheadShared();
  AheadShared(const AheadShared&) = delete;
  AheadShared& operator=(const AheadShared&) = delete;
  void Spare(AheadChunk* chunk);
  AheadChunk* TakeSpare();  // null when there is none (then the caller allocates one)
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
  static constexpr uint32_t kMaxFolders = 32;

  DecodeAhead(InStream* stream, uint64_t dataStart, const StreamsInfo& streams, const DecoderSettings& settings,
              const AheadSettings& ahead);
  // Stops every thread, then joins them.
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // The folders of the extraction in the order it reads them (each once); they
  // start ahead in this order. The array stays alive while this object does.
  void SetOrder(const uint32_t* folders, uint32_t count);
  // Stops the folder read before and makes `folder` (the next of the order)
  // the one read. Its output comes from the returned source (which blocks,
  // feeding, while the thread decodes): the folder that ran ahead, or a thread
  // started for it now. Null when the folder is to be decoded in place (small,
  // limit 0, or it could not be started). Starts nothing further: Feed does.
  Source* Take(uint32_t folder);
  // Tops up the pack streams of the threaded folders from the file, and starts
  // the next folders of the order as far as the limits allow. Never waits for
  // a thread.
  void Feed();

  uint32_t ThreadsStarted() const { return threadsStarted_; }
  uint32_t PeakThreads() const { return peakThreads_; }  // threaded folders at once
  uint64_t PeakHeld();

 private:
  friend class AheadFolder;
  AheadFolder* Launch(uint32_t position, bool current, uint64_t prepaid);
  void StartMore();
  uint64_t RunningDictionaries() const;
  uint32_t DecodingAhead() const;
  void Reap();
  void StopAll();
  bool NeedsFeedLocked() const;
  uint64_t ReserveLocked() const;

  InStream* stream_;
  uint64_t dataStart_;
  const StreamsInfo& streams_;
  const DecoderSettings& settings_;
  AheadSettings ahead_;
  AheadShared shared_;
  const uint32_t* order_;
  uint32_t orderCount_;
  bool taking_;          // a folder has been taken: the ones after it may start
  uint32_t nextStart_;   // position in the order of the next folder to start ahead
  AheadFolder* current_;  // threaded folder being read, or null
  uint64_t inPlaceDictionary_;  // of the folder being read when it is decoded in place
  AheadFolder* running_[kMaxFolders];  // folders ahead, in order: decoding, or decoded and queued
  uint32_t runningCount_;
  uint32_t threadsStarted_;
  uint32_t peakThreads_;
};
