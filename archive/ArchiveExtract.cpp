// Extraction in archive order. Items of one folder are consecutive substreams of
// its output, so each folder is decoded once, front to back, and an item that is
// not selected is decoded and dropped.
#include <lzma.h>

#include "archive/ArchiveReader.h"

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

class Extraction {
 public:
  Extraction(InStream* stream, uint64_t dataStart, const ArchiveModel& model, const DecoderSettings& settings,
             ExtractCallback* callback)
      : stream_(stream),
        dataStart_(dataStart),
        model_(model),
        settings_(settings),
        callback_(callback),
        folder_(kNoFolder),
        folderStatus_(DecodeStatus::kOk),
        folderPosition_(0),
        completed_(0),
        stopCode_(0) {}

  bool Prepare() { return buffer_.Allocate(kChunkSize); }
  ExtractStatus Run(uint32_t index, ExtractMode mode);
  int32_t StopCode() const { return stopCode_; }
  uint64_t* Completed() { return &completed_; }

 private:
  DecodeStatus Advance(uint64_t offset);
  bool Stop(int32_t code) {
    stopCode_ = code;
    return code != 0;
  }

  InStream* stream_;
  uint64_t dataStart_;
  const ArchiveModel& model_;
  const DecoderSettings& settings_;
  ExtractCallback* callback_;
  FolderDecoder decoder_;
  OwnedArray<uint8_t> buffer_;
  uint32_t folder_;
  DecodeStatus folderStatus_;  // once a folder fails, its later items fail alike
  uint64_t folderPosition_;
  uint64_t completed_;
  int32_t stopCode_;
};

// Decodes and drops folder output up to offset (items that were not selected).
DecodeStatus Extraction::Advance(uint64_t offset) {
  while (folderPosition_ < offset) {
    uint64_t left = offset - folderPosition_;
    size_t want = left < kChunkSize ? static_cast<size_t>(left) : kChunkSize;
    size_t got = 0;
    DecodeStatus status = ReadFull(decoder_, buffer_.Ptr(), want, &got);
    if (status == DecodeStatus::kOk && got < want) status = DecodeStatus::kDataError;
    if (status != DecodeStatus::kOk) return status;
    folderPosition_ += got;
  }
  return DecodeStatus::kOk;
}

ExtractStatus Extraction::Run(uint32_t index, ExtractMode mode) {
  const ArchiveItem& item = model_.items[index];
  if (item.hasStream && item.folder != folder_) {
    folder_ = item.folder;
    folderPosition_ = 0;
    folderStatus_ = decoder_.Init(stream_, dataStart_, model_.streams, folder_, settings_);
    if (folderStatus_ == DecodeStatus::kOutOfMemory) return ExtractStatus::kOutOfMemory;
  }
  if (item.hasStream && folderStatus_ == DecodeStatus::kOk) folderStatus_ = Advance(item.offsetInFolder);

  ItemSink* sink = nullptr;
  if (Stop(callback_->BeginItem(index, mode, &sink))) return ExtractStatus::kStopped;
  ItemStatus result = ItemStatus::kOk;
  if (item.hasStream) {
    uint32_t crc = 0;
    uint64_t left = item.size;
    while (folderStatus_ == DecodeStatus::kOk && left > 0) {
      size_t want = left < kChunkSize ? static_cast<size_t>(left) : kChunkSize;
      size_t got = 0;
      folderStatus_ = ReadFull(decoder_, buffer_.Ptr(), want, &got);
      if (folderStatus_ == DecodeStatus::kOk && got < want) folderStatus_ = DecodeStatus::kDataError;
      if (folderStatus_ != DecodeStatus::kOk) break;
      crc = lzma_crc32(buffer_.Ptr(), got, crc);
      if (sink && Stop(sink->Write(buffer_.Ptr(), got))) return ExtractStatus::kStopped;
      left -= got;
      folderPosition_ += got;
      completed_ += got;
      if (Stop(callback_->SetCompleted(completed_))) return ExtractStatus::kStopped;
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

  Extraction extraction(stream_, base_ + 32, model_, settings_, callback);
  if (!extraction.Prepare()) return ExtractStatus::kOutOfMemory;
  if ((stopCode_ = callback->SetTotal(total)) != 0) return ExtractStatus::kStopped;
  ExtractMode mode = testMode ? ExtractMode::kTest : ExtractMode::kExtract;
  for (uint32_t i = 0; i < count; i++) {
    ExtractStatus status = extraction.Run(all ? i : indices[i], mode);
    if (status != ExtractStatus::kOk) {
      stopCode_ = extraction.StopCode();
      return status;
    }
  }
  return ExtractStatus::kOk;
}
