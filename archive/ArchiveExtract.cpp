// Extraction in archive order. Items of one folder are consecutive substreams of
// its output, so each folder is decoded once, front to back, and an item that is
// not selected is decoded and dropped. Folders worth it are decoded on threads
// of the library, the next folders of the selection ahead of the one whose
// items are handed out (DecodeAhead.h).
#include <lzma.h>

#include "archive/ArchiveReader.h"
#include "archive/DecodeAhead.h"

namespace {

const size_t kChunkSize = 1 << 18;

ItemStatus FromDecode(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::kOk: return ItemStatus::kOk;
    case DecodeStatus::kUnsupported: return ItemStatus::kUnsupportedMethod;
    case DecodeStatus::kReadError: return ItemStatus::kOther;
    default: return ItemStatus::kDataError;
  }
}

class Extraction : public WalkBreak {
 public:
  Extraction(InStream* stream, uint64_t dataStart, const ArchiveModel& model, const DecoderSettings& settings,
             const AheadSettings& ahead, const uint32_t* indices, uint32_t count, ExtractCallback* callback)
      : stream_(stream),
        dataStart_(dataStart),
        model_(model),
        settings_(settings),
        indices_(indices),
        count_(count),
        callback_(callback),
        ahead_(stream, dataStart, model.streams, settings, ahead),
        source_(nullptr),
        folder_(kNoFolder),
        folderStatus_(DecodeStatus::kOk),
        folderPosition_(0),
        completed_(0),
        stopCode_(0),
        walkStop_(0) {}

  bool Prepare();
  // position: in the selection (indices, or every item when indices is null).
  ExtractStatus Run(uint32_t position, ExtractMode mode);
  int32_t StopCode() const { return stopCode_; }
  uint64_t* Completed() { return &completed_; }
  DecodeAhead& Ahead() { return ahead_; }
  // While the decode-ahead walks a stream's chunk headers, the callback is
  // asked as after a chunk of output (the amount unchanged), so that a Cancel
  // takes effect during a long walk as it does while decoding.
  int32_t Check() override {
    if (walkStop_ == 0) walkStop_ = callback_->SetCompleted(completed_);
    return walkStop_;
  }

 private:
  uint32_t ItemAt(uint32_t position) const { return indices_ ? indices_[position] : position; }
  DecodeStatus BeginFolder(uint32_t position);
  DecodeStatus Advance(uint64_t offset);
  DecodeStatus Next(size_t want, const uint8_t** data, size_t* got);
  bool Stop(int32_t code) {
    stopCode_ = code;
    return code != 0;
  }

  InStream* stream_;
  uint64_t dataStart_;
  const ArchiveModel& model_;
  const DecoderSettings& settings_;
  const uint32_t* indices_;
  uint32_t count_;
  ExtractCallback* callback_;
  FolderDecoder decoder_;  // the folder in place, when it does not come from ahead_
  OwnedArray<uint32_t> order_;  // the folders of the selection, each once, in archive order
  DecodeAhead ahead_;
  Source* source_;         // the current folder's output: &decoder_ or ahead_'s
  OwnedArray<uint8_t> buffer_;
  uint32_t folder_;
  DecodeStatus folderStatus_;  // once a folder fails, its later items fail alike
  uint64_t folderPosition_;
  uint64_t completed_;
  int32_t stopCode_;
  int32_t walkStop_;  // the callback's answer that ended a walk
};

bool Extraction::Prepare() {
  if (!buffer_.Allocate(kChunkSize) || !order_.Allocate(model_.streams.folders.Size() + 1)) return false;
  uint32_t folders = 0;
  for (uint32_t p = 0; p < count_; p++) {
    const ArchiveItem& item = model_.items[ItemAt(p)];
    if (!item.hasStream || (folders > 0 && order_[folders - 1] == item.folder)) continue;
    if (folders == order_.Size()) return false;  // items follow their folders in archive order
    order_[folders++] = item.folder;
  }
  ahead_.SetOrder(order_.Ptr(), folders);
  ahead_.SetWalkBreak(this);
  return true;
}

// Switches to the folder of the item at `position`: its output comes from a
// thread of the decode-ahead, or from a decoder built here when the folder is
// decoded in place; then the folders after it start ahead.
DecodeStatus Extraction::BeginFolder(uint32_t position) {
  folder_ = model_.items[ItemAt(position)].folder;
  folderPosition_ = 0;
  decoder_.Reset();  // the previous folder's dictionary goes before the next one comes
  source_ = ahead_.MakeCurrent(folder_);
  DecodeStatus status = DecodeStatus::kOk;
  if (!source_) {
    status = decoder_.Init(stream_, dataStart_, model_.streams, folder_, settings_);
    source_ = &decoder_;
  }
  if (status != DecodeStatus::kOutOfMemory) ahead_.FeedAndStart();
  return status;
}

// The next at most `want` bytes of the folder's output, where the decode-ahead
// holds them, or read into the buffer; a folder that ends before is a data
// error.
DecodeStatus Extraction::Next(size_t want, const uint8_t** data, size_t* got) {
  DecodeStatus status = DecodeStatus::kOk;
  if (source_->Borrow(want, data, got, &status)) {
    if (status == DecodeStatus::kOk && *got == 0) status = DecodeStatus::kDataError;
    return status;
  }
  *data = buffer_.Ptr();
  status = ReadFull(*source_, buffer_.Ptr(), want, got);
  if (status == DecodeStatus::kOk && *got < want) status = DecodeStatus::kDataError;
  return status;
}

// Decodes and drops folder output up to offset (items that were not selected).
DecodeStatus Extraction::Advance(uint64_t offset) {
  while (folderPosition_ < offset) {
    uint64_t left = offset - folderPosition_;
    size_t want = left < kChunkSize ? static_cast<size_t>(left) : kChunkSize;
    size_t got = 0;
    const uint8_t* data = nullptr;
    DecodeStatus status = Next(want, &data, &got);
    if (status != DecodeStatus::kOk) return status;
    folderPosition_ += got;
    ahead_.FeedAndStart();
    if (walkStop_ != 0) break;  // Run stops
  }
  return DecodeStatus::kOk;
}

ExtractStatus Extraction::Run(uint32_t position, ExtractMode mode) {
  uint32_t index = ItemAt(position);
  const ArchiveItem& item = model_.items[index];
  if (item.hasStream && item.folder != folder_) {
    folderStatus_ = BeginFolder(position);
    if (folderStatus_ == DecodeStatus::kOutOfMemory) return ExtractStatus::kOutOfMemory;
    if (Stop(walkStop_)) return ExtractStatus::kStopped;
  }
  if (item.hasStream && folderStatus_ == DecodeStatus::kOk) folderStatus_ = Advance(item.offsetInFolder);
  if (Stop(walkStop_)) return ExtractStatus::kStopped;

  ItemSink* sink = nullptr;
  if (Stop(callback_->BeginItem(index, mode, &sink))) return ExtractStatus::kStopped;
  ItemStatus result = ItemStatus::kOk;
  if (item.hasStream) {
    uint32_t crc = 0;
    uint64_t left = item.size;
    while (folderStatus_ == DecodeStatus::kOk && left > 0) {
      size_t want = left < kChunkSize ? static_cast<size_t>(left) : kChunkSize;
      size_t got = 0;
      const uint8_t* data = nullptr;
      folderStatus_ = Next(want, &data, &got);
      if (folderStatus_ != DecodeStatus::kOk) break;
      crc = lzma_crc32(data, got, crc);
      if (sink && Stop(sink->Write(data, got))) return ExtractStatus::kStopped;
      left -= got;
      folderPosition_ += got;
      completed_ += got;
      if (Stop(callback_->SetCompleted(completed_))) return ExtractStatus::kStopped;
      ahead_.FeedAndStart();
      if (Stop(walkStop_)) return ExtractStatus::kStopped;
    }
    if (folderStatus_ == DecodeStatus::kOutOfMemory) return ExtractStatus::kOutOfMemory;
    result = FromDecode(folderStatus_);
    if (result == ItemStatus::kOk && item.crcDefined && crc != item.crc) result = ItemStatus::kCrcError;
    // Keep progress consistent with the total even when an item failed early.
    completed_ += left;
  }
  if (Stop(callback_->EndItem(index, result))) return ExtractStatus::kStopped;
  return ExtractStatus::kOk;
}

}  // namespace

ExtractStatus ArchiveReader::ExtractItems(const uint32_t* indices, uint32_t count, bool testMode,
                                          ExtractCallback* callback) {
  stopCode_ = 0;
  if (!stream_) return ExtractStatus::kBadArguments;
  uint32_t itemCount = ItemCount();
  bool all = indices == nullptr;
  if (all) {
    if (count != kAllItems) return ExtractStatus::kBadArguments;
    count = itemCount;
  } else {
    for (uint32_t i = 0; i < count; i++) {
      if (indices[i] >= itemCount || (i > 0 && indices[i] <= indices[i - 1])) return ExtractStatus::kBadArguments;
    }
  }
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; i++) total += model_.items[all ? i : indices[i]].size;

  stats_ = ExtractStats();
  AheadSettings ahead;
  ahead.folders = aheadFolders_ != 0 ? aheadFolders_ : ProcessorCount();
  ahead.budget = aheadBudget_;
  if (ahead.budget == 0) {
    ahead.budget = AvailablePhysicalMemory() / 4;
    if (ahead.budget > kMaxDecodeAheadBudget) ahead.budget = kMaxDecodeAheadBudget;
  }
  ahead.limit = decodeAhead_;
  if (ahead.limit == kDecodeAheadFromBudget) {
    ahead.limit = ahead.budget / 2;
    if (ahead.limit < kDefaultDecodeAhead) ahead.limit = kDefaultDecodeAhead;
  }
  Extraction extraction(stream_, base_ + 32, model_, settings_, ahead, indices, count, callback);
  if (!extraction.Prepare()) return ExtractStatus::kOutOfMemory;
  if ((stopCode_ = callback->SetTotal(total)) != 0) return ExtractStatus::kStopped;
  ExtractMode mode = testMode ? ExtractMode::kTest : ExtractMode::kExtract;
  ExtractStatus status = ExtractStatus::kOk;
  for (uint32_t i = 0; i < count && status == ExtractStatus::kOk; i++) {
    status = extraction.Run(i, mode);
    if (status != ExtractStatus::kOk) stopCode_ = extraction.StopCode();
  }
  stats_.threadsStarted = extraction.Ahead().ThreadsStarted();
  stats_.peakHeld = extraction.Ahead().PeakHeld();
  stats_.peakThreads = extraction.Ahead().PeakThreads();
  stats_.foldersSplit = extraction.Ahead().FoldersSplit();
  stats_.dictionariesReused = extraction.Ahead().DictionariesReused();
  return status;
}
