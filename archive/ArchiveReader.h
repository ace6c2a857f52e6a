#pragma once
// The portable 7z reader: finds an archive in a stream (searching for its
// signature from the start of the stream up to 8 MiB in, as for an archive
// appended to an executable), reads and checks its header, and extracts items in
// archive order through a callback, streaming: memory stays bounded by the
// decoders' dictionaries (capped by the memory limit) plus fixed buffers, never
// by the size of a file or a solid block. No Windows headers; the Windows glue
// (archive/win/) puts the COM interfaces of ArchiveApi.h on top of it.
//
// Use:
//   MemoryInStream in(bytes, size);          // or any InStream
//   ArchiveReader reader;
//   if (reader.Open(&in, nullptr) == OpenStatus::kOk) {
//     for (uint32_t i = 0; i < reader.ItemCount(); i++) { reader.Item(i); reader.ItemName(i, &length); }
//     reader.ExtractItems(nullptr, kAllItems, false, &myCallback);
//   }
// The InStream must stay alive and unchanged while the reader is open.
// One thread at a time.
#include <cstdint>

#include "archive/ArchiveModel.h"
#include "archive/FolderDecoder.h"
#include "archive/InStream.h"
#include "base/Char.h"

enum class OpenStatus {
  kOk,
  kNoArchive,           // no signature with a valid start-header CRC within the search range
  kHeadersError,        // signature found, but the headers are damaged or inconsistent
  kUnsupportedFeature,  // e.g. major version not 0, encrypted or externally stored headers
  kReadError,           // the InStream failed
  kOutOfMemory,
  kStopped,             // a callback returned non-zero: see StopCode()
};

// Per-item results, numbered as the extraction callback of ArchiveApi.h expects.
enum class ItemStatus : int32_t {
  kOk = 0,
  kUnsupportedMethod = 1,  // also: the folder's decoders would exceed the memory limit
  kDataError = 2,          // damaged or cut-short data
  kCrcError = 3,
  kOther = 4,              // the archive file could not be read
};

enum class ExtractMode { kExtract = 0, kTest = 1 };

enum class ExtractStatus {
  kOk,           // every item was handed to the callback with its status
  kStopped,      // a callback or sink returned non-zero: see StopCode()
  kOutOfMemory,
  kBadArguments, // indices not strictly ascending or out of range, or nothing open
};

// Receives the open's progress. Any non-zero result ends the open with kStopped.
class OpenCallback {
 public:
  virtual ~OpenCallback() {}
  virtual int32_t CheckBreak() = 0;
  // Called once: bytes = the stream's size; files null.
  virtual int32_t SetTotal(const uint64_t* files, const uint64_t* bytes) = 0;
  // bytes searched so far while looking for the signature; files once the header is read.
  virtual int32_t SetCompleted(const uint64_t* files, const uint64_t* bytes) = 0;
};

// Where one item's data goes. Any non-zero result stops the extraction.
class ItemSink {
 public:
  virtual ~ItemSink() {}
  virtual int32_t Write(const uint8_t* data, size_t size) = 0;
};

// Any non-zero result stops the extraction, which returns kStopped.
class ExtractCallback {
 public:
  virtual ~ExtractCallback() {}
  // Sum of the sizes of the items to extract, before the first item.
  virtual int32_t SetTotal(uint64_t total) = 0;
  // Bytes of item data done so far (same unit as SetTotal); after each chunk,
  // and with the amount unchanged while the reader walks a stream's chunk
  // headers to split it (a result that stops the walk stops the extraction).
  virtual int32_t SetCompleted(uint64_t completed) = 0;
  // Every selected item, in archive order, folders, empty files and deletion
  // markers included. *sink starts null; leaving it null decodes and checks the
  // data without storing it. The sink stays in use until EndItem.
  virtual int32_t BeginItem(uint32_t index, ExtractMode mode, ItemSink** sink) = 0;
  virtual int32_t EndItem(uint32_t index, ItemStatus status) = 0;
};

// What the last extraction's decode-ahead did (for tests and benchmarks).
struct ExtractStats {
  uint32_t threadsStarted;  // units (folders, runs of segments) decoded on threads of the library
  uint64_t peakHeld;        // most bytes held at once: feed rings and queued output
  uint32_t peakThreads;     // most units decoded on threads at once
  uint32_t foldersSplit;    // folders whose LZMA2 stream was decoded in several units
  uint32_t dictionariesReused;  // units whose decoder took a finished one's dictionary
  ExtractStats() : threadsStarted(0), peakHeld(0), peakThreads(0), foldersSplit(0), dictionariesReused(0) {}
};

class HeaderBudget;

const uint32_t kAllItems = 0xFFFFFFFFu;
// What the decode-ahead may hold besides the decoders' dictionaries: feed rings
// and decoded output waiting for the caller. By default half the budget below,
// and at least kDefaultDecodeAhead: a folder ahead can only get as far ahead as
// the folders before it leave of this, so with less the decoders beyond the
// first idle for most of a large block (the builder writes blocks of up to
// 128 MiB). The floor, 28 MiB, keeps an extraction within the dictionaries plus
// 32 MiB, the rest of the process included. Within it, the output queued ahead
// follows the caller's measured pace (AheadBudget.h).
const uint64_t kDefaultDecodeAhead = 28ull << 20;
const uint64_t kDecodeAheadFromBudget = ~0ull;
// By default one more decoder starts only while the dictionaries of all that
// would run fit a quarter of the physical memory available, and at most this.
const uint64_t kMaxDecodeAheadBudget = 1ull << 30;
const uint64_t kSignatureSearchLimit = 0x800000;  // the signature must start before this offset

class ArchiveReader {
 public:
  ArchiveReader();
  ~ArchiveReader() = default;
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Defaults: 1 GiB for liblzma's decoders of one folder, every known method.
  void SetMemoryLimit(uint64_t bytes) { settings_.memoryLimit = bytes; }
  // 0: every folder is decoded on the calling thread when its turn comes.
  // Default kDecodeAheadFromBudget: half the budget, at least kDefaultDecodeAhead.
  void SetDecodeAhead(uint64_t bytes) { decodeAhead_ = bytes; }
  // Folders decoded at once, the one being extracted included. 0 (default):
  // one per processor.
  void SetDecodeAheadFolders(uint32_t folders) { aheadFolders_ = folders; }
  // The dictionaries of all running decoders must fit this for one beyond the
  // first to start. 0 (default): a quarter of the physical memory available
  // when the extraction starts, at most kMaxDecodeAheadBudget.
  void SetDecodeAheadBudget(uint64_t bytes) { aheadBudget_ = bytes; }
  void SetMethodFilter(MethodFilter filter, void* context) {
    settings_.filter = filter;
    settings_.filterContext = context;
  }

  OpenStatus Open(InStream* stream, OpenCallback* callback);
  void Close();
  bool IsOpen() const { return stream_ != nullptr; }
  int32_t StopCode() const { return stopCode_; }

  uint64_t ArchiveOffset() const { return base_; }  // where the signature starts
  // The parsed headers (folders, packed streams) for tools that look inside.
  const ArchiveModel& Model() const { return model_; }
  uint32_t ItemCount() const { return static_cast<uint32_t>(model_.items.Size()); }
  const ArchiveItem& Item(uint32_t index) const { return model_.items[index]; }
  const StreamsInfo& Streams() const { return model_.streams; }  // folders and packed streams
  // UTF-16 units as stored (NUL-terminated); null when the item has no name.
  const WChar* ItemName(uint32_t index, uint32_t* length) const;

  // indices: strictly ascending item indices, or null with count kAllItems for
  // every item. testMode: items are announced with ExtractMode::kTest.
  // While the items of one folder are handed to the callback, the next folders
  // of the selection may be decoded on threads of the library (see
  // SetDecodeAhead); the callback is called on the calling thread only.
  ExtractStatus ExtractItems(const uint32_t* indices, uint32_t count, bool testMode, ExtractCallback* callback);
  const ExtractStats& LastExtractStats() const { return stats_; }

 private:
  OpenStatus FindArchive(OpenCallback* callback, uint64_t fileSize);
  OpenStatus LoadHeaders(uint64_t nextHeaderOffset, uint64_t nextHeaderSize, uint32_t nextHeaderCrc);
  OpenStatus DecodeHeader(const StreamsInfo& streams, HeaderBudget& budget, OwnedArray<uint8_t>& output);
  bool ReadAt(uint64_t position, uint8_t* buffer, uint32_t size);

  InStream* stream_;
  uint64_t base_;
  int32_t stopCode_;
  DecoderSettings settings_;
  uint64_t decodeAhead_;
  uint32_t aheadFolders_ = 0;
  uint64_t aheadBudget_ = 0;
  ExtractStats stats_;
  ArchiveModel model_;
};
