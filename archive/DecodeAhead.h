#pragma once
// The scheduler of the decode-ahead: which units of work run on threads of the
// library, and which unit the extraction reads. A unit is a folder, or a run of
// segments of a folder's LZMA2 stream (Lzma2Segments.h): a big single file then
// keeps several cores busy too. Units run in the extraction's order of output:
// the one being read a few chunks ahead of the calling thread (so that checking
// and writing its items overlaps decoding), and the next ones, as far ahead as
// the limits allow. The calling thread reads each unit's output from its queue
// in order, so callbacks stay on it and in archive order.
//
// The calling thread is also the only one that touches the InStream: it walks
// the chunk headers of a stream to split it, and feeds each running unit's
// rings from the file (FeedAndStart after each chunk of its own work, and while it
// waits for output). The threads only decode.
//
// How many run: at most `folders` units at once, the one being read (on a
// thread or in place) included, and no more than keep up with the caller; one
// beyond the first starts only while the dictionaries of all running decoders,
// its own included, fit `budget`. A unit ahead whose decoder has finished frees
// the decoder and its place at once; its output waits in its queue.
//
// Memory: those dictionaries plus what the decode-ahead holds, which stays
// within `limit`: a ring of at most 1 MiB per pack stream of a running unit,
// held from the check that lets it start, and the queued output, of the units
// ahead no more than the caller will use soon. AheadBudget.h has the rule, the
// one place that decides. When the rings alone pass the limit, nothing runs
// ahead. A folder smaller than kMinFolderSize is not worth a thread and is
// decoded in place; so is every folder with a limit of 0.
//
// Pieces: AheadBudget.h (the lock, the accounts, reservations, the rule),
// AheadPace.h (the paces it follows), AheadChunk.h, FeedRing.h, AheadUnit.h
// (the worker), Lzma2Segments.h (where a stream splits).
#include <cstdint>

#include "archive/AheadBudget.h"
#include "archive/AheadChunk.h"
#include "archive/AheadUnit.h"
#include "archive/DecodeSource.h"
#include "archive/DictionaryCache.h"
#include "archive/FolderDecoder.h"
#include "archive/Lzma2Segments.h"
#include "archive/OwnedArray.h"

struct AheadSettings {
  uint64_t limit;    // for everything held; 0: every folder is decoded in place
  uint32_t folders;  // units decoded at once, at least 1
  uint64_t budget;   // for the dictionaries of the decoders beyond the first
};

class DecodeAhead {
 public:
  static constexpr uint64_t kMinFolderSize = 1 << 20;
  static constexpr uint64_t kChunkSize = AheadBudget::kChunkSize;
  static constexpr uint64_t kCurrentQueue = AheadBudget::kCurrentQueue;
  static constexpr uint32_t kMaxFolders = 32;  // units running at once

  DecodeAhead(InStream* stream, uint64_t dataStart, const StreamsInfo& streams, const DecoderSettings& settings,
              const AheadSettings& ahead);
  // Stops every thread, then joins them.
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // The folders of the extraction in the order it reads them (each once); they
  // start ahead in this order. The array stays alive while this object does.
  void SetOrder(const uint32_t* folders, uint32_t count);
  // Asked while a stream's chunk headers are walked (Lzma2Segments.h); after a
  // non-zero answer the caller stops extracting.
  void SetWalkBreak(WalkBreak* check) { walkBreak_ = check; }
  // Stops the folder read before and makes `folder` (the next of the order)
  // the one read. Its output comes from the returned source (which waits,
  // feeding, while the threads decode); it stays valid until the next MakeCurrent.
  // Null when the folder is to be decoded in place (small, limit 0, or it could
  // not be started). Starts nothing further: FeedAndStart does.
  Source* MakeCurrent(uint32_t folder);
  // Tops up the rings of the running units from the file, and starts the next
  // units of the order as far as the limits allow. Never waits for a thread.
  void FeedAndStart();

  uint32_t ThreadsStarted() const { return threadsStarted_; }
  uint32_t PeakThreads() const { return peakThreads_; }  // units on threads at once
  uint32_t FoldersSplit() const { return foldersSplit_; }
  uint64_t PeakHeld() { return budget_.PeakHeld(); }
  uint32_t DictionariesReused() { return dictionaries_.ReusedBlocks(); }

 private:
  class Output;
  struct FolderPlan {
    bool walked = false;
    bool split = false;
    Lzma2Shape shape = Lzma2Shape();
    Lzma2Plan units;
  };
  static uint64_t Key(uint32_t position, uint32_t unit) { return (uint64_t(position) << 32) | unit; }
  static uint32_t PositionOf(uint64_t key) { return static_cast<uint32_t>(key >> 32); }
  static uint32_t UnitOf(uint64_t key) { return static_cast<uint32_t>(key); }

  void Plan(uint32_t position);
  bool IsSplit(uint32_t position) const { return position < plans_.Size() && plans_[position].split; }
  uint32_t UnitCount(uint32_t position) const { return IsSplit(position) ? plans_[position].units.Count() : 1; }
  uint64_t NextKey(uint64_t key) const;
  bool WorthAThread(uint32_t position) const;
  uint64_t UnitDictionary(uint32_t position, uint32_t unit) const;
  uint64_t UnitRings(uint32_t position, uint32_t unit) const;
  // A unit built, its needs reserved if the budget admits them (always for
  // the one being read), and started; empty when not (`refused`: by the
  // budget, so that it may start later).
  Owned<AheadUnit> Launch(uint32_t position, uint32_t unit, bool current, bool* refused);

  // The unit of the folder being read at unit_: from the units ahead, started
  // now, or (a piece of a split folder) decoded in place.
  void OpenUnit();
  bool NextUnit();
  void DropCurrent();
  // The unit being read is decoded in place, by this object or the caller.
  void HoldInPlace(uint64_t dictionary);
  DecodeStatus Borrow(size_t size, const uint8_t** data, size_t* produced);
  DecodeStatus Produce(size_t size, const uint8_t** data, size_t* produced);

  void StartMore();
  void FeedRings();
  void Reap();
  uint32_t DecodingAhead() const;
  void StopAll();

  InStream* stream_;
  uint64_t dataStart_;
  const StreamsInfo& streams_;
  // The units' decoders take their dictionaries from dictionaries_, which
  // outlives them (they are all gone when the destructor's body ends).
  DictionaryCache dictionaries_;
  DecoderSettings settings_;
  AheadSettings ahead_;
  AheadBudget budget_;
  ChunkPool chunks_;
  const uint32_t* order_;
  uint32_t orderCount_;
  WalkBreak* walkBreak_ = nullptr;
  OwnedArray<FolderPlan> plans_;
  bool taking_;        // a folder has been taken: the ones after it may start
  uint64_t nextStart_;  // key of the next unit to start ahead
  uint32_t position_;   // in the order, of the folder being read
  uint32_t unit_;       // its unit being read
  Owned<AheadUnit> current_;  // that unit on its thread, or none
  Owned<Source> inPlace_;     // or that unit decoded here
  DecodeStatus inPlaceStatus_;  // when it could not be built
  // What is decoded in place (here, or by the caller when MakeCurrent gave null)
  // holds a decoder's place and its dictionary.
  AheadBudget::Unit inPlaceAccount_;
  Reservation inPlaceDictionary_;
  Reservation inPlaceDecoding_;
  Owned<Source> output_;      // what MakeCurrent handed out last
  uint64_t handedOutAt_;  // when Borrow returned data last (0: not since MakeCurrent)
  size_t handedOut_;      // how much
  OwnedArray<uint8_t> buffer_;  // for the output of a unit decoded in place
  Owned<AheadUnit> running_[kMaxFolders];  // units ahead, in order: decoding, or decoded and queued
  uint32_t runningCount_;
  uint32_t threadsStarted_;
  uint32_t peakThreads_;
  uint32_t foldersSplit_;
};
