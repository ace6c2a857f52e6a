#include "archive/DecodeAhead.h"

#include <cstring>
#include <new>
#include <utility>

#include "archive/CoderDictionary.h"

namespace {

// What a whole folder's feed rings hold.
uint64_t RingBytes(const StreamsInfo& streams, uint32_t folder) {
  const FolderInfo& info = streams.folders[folder];
  uint64_t bytes = 0;
  for (size_t j = 0; j < info.packedInStreams.Size(); j++) {
    bytes += FeedRing::CapacityFor(streams.packSizes[info.firstPackStream + j]);
  }
  return bytes;
}

// The dictionaries of a folder's LZMA and LZMA2 decoders, each no larger than
// its output, as the decoder builds them.
uint64_t FolderDictionaries(const FolderInfo& info) {
  uint64_t total = 0;
  uint32_t out = 0;
  for (size_t c = 0; c < info.coders.Size(); c++) {
    const CoderInfo& coder = info.coders[c];
    uint64_t dict = CoderDictionarySize(coder);
    if (dict > 0) {
      uint64_t size = info.unpackSizes[out];
      if (dict > size) dict = size;
      if (dict < 4096) dict = 4096;
      total += dict;
    }
    out += coder.numOutStreams;
  }
  return total;
}

class WholeFolder : public UnitDecoderFactory {
 public:
  WholeFolder(InStream* stream, uint64_t dataStart, const StreamsInfo& streams, uint32_t folder,
              const DecoderSettings& settings)
      : stream_(stream), dataStart_(dataStart), streams_(streams), folder_(folder), settings_(settings) {}
  DecodeStatus Build(PackInputs* inputs, Owned<Source>* decoder) override {
    Owned<FolderDecoder> folder(new (std::nothrow) FolderDecoder);
    if (!folder) return DecodeStatus::kOutOfMemory;
    DecodeStatus status = folder->Init(stream_, dataStart_, streams_, folder_, settings_, inputs);
    if (status != DecodeStatus::kOk) return status;
    *decoder = std::move(folder);
    return DecodeStatus::kOk;
  }

 private:
  InStream* stream_;
  uint64_t dataStart_;
  const StreamsInfo& streams_;
  uint32_t folder_;
  const DecoderSettings& settings_;
};

class SegmentRun : public UnitDecoderFactory {
 public:
  SegmentRun(InStream* stream, uint64_t streamOffset, const SegmentUnit& unit, const lzma_allocator* allocator)
      : stream_(stream), streamOffset_(streamOffset), unit_(unit), allocator_(allocator) {}
  DecodeStatus Build(PackInputs* inputs, Owned<Source>* decoder) override {
    return BuildSegmentDecoder(stream_, streamOffset_, unit_, allocator_, inputs, decoder);
  }

 private:
  InStream* stream_;
  uint64_t streamOffset_;
  const SegmentUnit& unit_;
  const lzma_allocator* allocator_;
};

}  // namespace

// The folder's output as the extraction reads it: the units' output in order,
// handed out where it lies.
class DecodeAhead::Output : public Source {
 public:
  explicit Output(DecodeAhead& owner) : owner_(owner) {}
  DecodeStatus Read(uint8_t* buffer, size_t size, size_t* produced) override {
    const uint8_t* data = nullptr;
    DecodeStatus status = owner_.Borrow(size, &data, produced);
    if (*produced > 0) memcpy(buffer, data, *produced);
    return status;
  }
  bool Borrow(size_t size, const uint8_t** data, size_t* produced, DecodeStatus* status) override {
    *status = owner_.Borrow(size, data, produced);
    return true;
  }

 private:
  DecodeAhead& owner_;
};

DecodeAhead::DecodeAhead(InStream* stream, uint64_t dataStart, const StreamsInfo& streams,
                         const DecoderSettings& settings, const AheadSettings& ahead)
    : stream_(stream),
      dataStart_(dataStart),
      streams_(streams),
      settings_(settings),
      ahead_(ahead),
      budget_({ahead.limit, ahead.budget, ahead.folders < 1 ? 1 : ahead.folders > kMaxFolders ? kMaxFolders : ahead.folders}),
      chunks_(budget_),
      order_(nullptr),
      orderCount_(0),
      taking_(false),
      nextStart_(0),
      position_(0),
      unit_(0),
      inPlaceStatus_(DecodeStatus::kOk),
      handedOutAt_(0),
      handedOut_(0),
      runningCount_(0),
      threadsStarted_(0),
      peakThreads_(0),
      foldersSplit_(0) {
  settings_.allocator = dictionaries_.Allocator();
  if (ahead_.folders < 1) ahead_.folders = 1;
  if (ahead_.folders > kMaxFolders) ahead_.folders = kMaxFolders;
}

DecodeAhead::~DecodeAhead() { StopAll(); }

// Every thread is told to stop before the first join, so that they wind down
// together.
void DecodeAhead::StopAll() {
  if (current_) current_->Stop();
  for (uint32_t i = 0; i < runningCount_; i++) running_[i]->Stop();
  DropCurrent();
  while (runningCount_ > 0) running_[--runningCount_].Reset();
  output_.Reset();
}

void DecodeAhead::SetOrder(const uint32_t* folders, uint32_t count) {
  order_ = folders;
  orderCount_ = count;
  // Without room for the plans, no folder is split.
  if (ahead_.limit != 0) plans_.Allocate(count);
}

// Walks the folder's LZMA2 chunk headers, once, when the folder is first
// considered. A stream that does not split is one unit.
void DecodeAhead::Plan(uint32_t position) {
  if (position >= plans_.Size() || plans_[position].walked) return;
  FolderPlan& plan = plans_[position];
  plan.walked = true;
  const FolderInfo& info = streams_.folders[order_[position]];
  if (!FindLzma2Shape(info, settings_, &plan.shape) || plan.shape.lzma2Size < 2 * kMinFolderSize) return;
  uint32_t pack = info.firstPackStream;
  plan.split = plan.units.Walk(stream_, dataStart_ + streams_.packOffsets[pack], streams_.packSizes[pack],
                               plan.shape.lzma2Size, plan.shape.dictionary, kMinFolderSize, walkBreak_);
  if (plan.split) foldersSplit_++;
}

uint64_t DecodeAhead::NextKey(uint64_t key) const {
  uint32_t position = PositionOf(key), unit = UnitOf(key);
  return unit + 1 < UnitCount(position) ? Key(position, unit + 1) : Key(position + 1, 0);
}

bool DecodeAhead::WorthAThread(uint32_t position) const {
  if (ahead_.limit == 0 || position >= orderCount_) return false;
  return IsSplit(position) || streams_.folders[order_[position]].UnpackSize() >= kMinFolderSize;
}

uint64_t DecodeAhead::UnitDictionary(uint32_t position, uint32_t unit) const {
  if (IsSplit(position)) return plans_[position].units[unit].dictionary;
  return FolderDictionaries(streams_.folders[order_[position]]);
}

uint64_t DecodeAhead::UnitRings(uint32_t position, uint32_t unit) const {
  if (IsSplit(position)) return FeedRing::CapacityFor(plans_[position].units[unit].packSize);
  return RingBytes(streams_, order_[position]);
}

Owned<AheadUnit> DecodeAhead::Launch(uint32_t position, uint32_t unit, bool current, bool* refused) {
  *refused = false;
  Owned<AheadUnit> started(new (std::nothrow) AheadUnit(budget_, chunks_, Key(position, unit)));
  if (!started) return started;
  bool reserved;
  {
    BudgetLock lock(budget_);
    reserved = started->ReserveLocked(UnitRings(position, unit), UnitDictionary(position, unit), current);
    if (reserved && current) budget_.SetCurrentLocked(started->Account());
  }
  *refused = !reserved;
  uint32_t folder = order_[position];
  bool ok = reserved;
  if (ok && IsSplit(position)) {
    uint64_t streamOffset = dataStart_ + streams_.packOffsets[streams_.folders[folder].firstPackStream];
    SegmentRun factory(stream_, streamOffset, plans_[position].units[unit], settings_.allocator);
    ok = started->Start(factory);
  } else if (ok) {
    WholeFolder factory(stream_, dataStart_, streams_, folder, settings_);
    ok = started->Start(factory);
  }
  if (!ok) {
    if (reserved && current) {
      BudgetLock lock(budget_);
      budget_.SetCurrentLocked(nullptr);
    }
    return Owned<AheadUnit>();  // what it reserved goes back with it
  }
  threadsStarted_++;
  return started;
}

void DecodeAhead::DropCurrent() {
  // Until the next unit is opened none is being read: the budget keeps a
  // whole queue of room, and the unit read next still takes chunks only
  // within the limit. The room is kept before the stopped unit gives its
  // chunks back, or the units ahead could take them and the room on top.
  if (current_) current_->Stop();
  {
    BudgetLock lock(budget_);
    budget_.SetCurrentLocked(nullptr);
  }
  current_.Reset();
  inPlace_.Reset();
  inPlaceStatus_ = DecodeStatus::kOk;
  inPlaceDictionary_.Reset();
  inPlaceDecoding_.Reset();
}

void DecodeAhead::HoldInPlace(uint64_t dictionary) {
  BudgetLock lock(budget_);
  budget_.SetCurrentLocked(&inPlaceAccount_);
  budget_.TakeLocked(&inPlaceAccount_, Account::kDictionaries, dictionary, inPlaceDictionary_);
  budget_.TakeLocked(&inPlaceAccount_, Account::kDecoders, 1, inPlaceDecoding_);
}

void DecodeAhead::OpenUnit() {
  uint64_t key = Key(position_, unit_);
  if (runningCount_ > 0 && running_[0]->Key() == key) {
    current_ = std::move(running_[0]);
    runningCount_--;
    for (uint32_t i = 0; i < runningCount_; i++) running_[i] = std::move(running_[i + 1]);
    BudgetLock lock(budget_);
    budget_.SetCurrentLocked(current_->Account());
  } else if (nextStart_ <= key) {
    // Not started yet (nothing after it runs either): the unit being read
    // always runs, on a thread a queue ahead of the caller.
    nextStart_ = NextKey(key);
    bool refused;
    current_ = Launch(position_, unit_, true, &refused);
  }
  if (!current_) {
    HoldInPlace(UnitDictionary(position_, unit_));
    if (IsSplit(position_)) {
      uint32_t folder = order_[position_];
      uint64_t streamOffset = dataStart_ + streams_.packOffsets[streams_.folders[folder].firstPackStream];
      inPlaceStatus_ = buffer_.Size() > 0 || buffer_.Allocate(kChunkSize) ? DecodeStatus::kOk
                                                                          : DecodeStatus::kOutOfMemory;
      if (inPlaceStatus_ == DecodeStatus::kOk) {
        inPlaceStatus_ = BuildSegmentDecoder(stream_, streamOffset, plans_[position_].units[unit_],
                                             settings_.allocator, nullptr, &inPlace_);
      }
    }
  }
}

// The unit being read has given all of its output: the next of its folder
// takes its place.
bool DecodeAhead::NextUnit() {
  if (unit_ + 1 >= UnitCount(position_)) return false;
  DropCurrent();
  unit_++;
  OpenUnit();
  return true;
}

Source* DecodeAhead::MakeCurrent(uint32_t folder) {
  uint32_t position = 0;
  while (position < orderCount_ && order_[position] != folder) position++;
  taking_ = true;
  // The unit read before and those started for folders before this one (none
  // when taken in order) stop together; their queues and rings go before
  // anything new starts, and before the unit read next may queue without
  // looking at the limit: what they held was counted when the units ahead
  // filled the room.
  uint32_t stale = 0;
  while (stale < runningCount_ && running_[stale]->Key() < Key(position, 0)) running_[stale++]->Stop();
  DropCurrent();
  for (uint32_t i = 0; i < stale; i++) running_[i].Reset();
  runningCount_ -= stale;
  for (uint32_t i = 0; i < runningCount_; i++) running_[i] = std::move(running_[i + stale]);
  output_.Reset();
  handedOutAt_ = 0;
  position_ = position;
  unit_ = 0;

  Plan(position);
  if (!WorthAThread(position)) {
    HoldInPlace(position < orderCount_ ? FolderDictionaries(streams_.folders[folder]) : 0);
    if (nextStart_ <= Key(position, 0)) nextStart_ = Key(position + 1, 0);
    return nullptr;
  }
  OpenUnit();
  if (!current_ && !inPlace_) {
    // A whole folder that could not start: the extraction decodes it.
    // The dictionaries kept for the units go first: its decoder takes its own.
    if (!IsSplit(position)) {
      dictionaries_.Trim();
      return nullptr;
    }
  }
  Owned<Source> output(new (std::nothrow) Output(*this));
  if (output && IsSplit(position) && plans_[position].shape.hasFilter) {
    // The filter runs on the joined output, in order.
    Owned<Source> filtered;
    BuildFilterOver(streams_.folders[folder], plans_[position].shape, std::move(output), &filtered);
    output = std::move(filtered);
  }
  if (!output) {
    // Out of memory: the extraction decodes the folder in place.
    DropCurrent();
    dictionaries_.Trim();
    HoldInPlace(FolderDictionaries(streams_.folders[folder]));
    return nullptr;
  }
  output_ = std::move(output);
  if (current_) current_->Feed(stream_);
  return output_.Get();
}

// Also measures the caller's pace: its time between a return with data and
// the next call is its own work on those bytes.
DecodeStatus DecodeAhead::Borrow(size_t size, const uint8_t** data, size_t* produced) {
  if (handedOutAt_ != 0) {
    uint64_t busy = MonotonicMicroseconds() - handedOutAt_;
    BudgetLock lock(budget_);
    budget_.NoteTakenLocked(handedOut_, busy);
  }
  DecodeStatus status = Produce(size, data, produced);
  handedOutAt_ = status == DecodeStatus::kOk && *produced > 0 ? MonotonicMicroseconds() : 0;
  handedOut_ = *produced;
  return status;
}

DecodeStatus DecodeAhead::Produce(size_t size, const uint8_t** data, size_t* produced) {
  *produced = 0;
  for (;;) {
    DecodeStatus status = DecodeStatus::kOk;
    if (current_) {
      switch (current_->HandOut(size, data, produced, &status)) {
        case AheadUnit::HandedOut::kData: return DecodeStatus::kOk;
        case AheadUnit::HandedOut::kFeed: FeedRings(); continue;
        case AheadUnit::HandedOut::kEnd: break;
      }
    } else if (inPlace_) {
      size_t want = size < kChunkSize ? size : static_cast<size_t>(kChunkSize);
      status = inPlace_->Read(buffer_.Ptr(), want, produced);
      if (status == DecodeStatus::kOk && *produced > 0) *data = buffer_.Ptr();
      if (status != DecodeStatus::kOk || *produced > 0 || size == 0) return status;
    } else {
      return inPlaceStatus_;
    }
    if (status != DecodeStatus::kOk || !NextUnit()) return status;
  }
}

// The units ahead whose decoders still run (calling thread).
uint32_t DecodeAhead::DecodingAhead() const {
  uint32_t decoding = 0;
  for (uint32_t i = 0; i < runningCount_; i++) {
    if (!running_[i]->Reaped()) decoding++;
  }
  return decoding;
}

// Frees the decoders that have finished their units: a unit ahead that decoded
// all of it keeps only its queued output, and its place goes to the next unit.
void DecodeAhead::Reap() {
  if (current_) current_->ReapIfFinished();
  for (uint32_t i = 0; i < runningCount_; i++) running_[i]->ReapIfFinished();
}

// The next units of the order, as far as the budget admits them. A unit that
// cannot be started on a thread is decoded in place when its turn comes.
void DecodeAhead::StartMore() {
  if (!taking_ || ahead_.limit == 0) return;
  Reap();
  while (PositionOf(nextStart_) < orderCount_ && runningCount_ < kMaxFolders) {
    uint32_t position = PositionOf(nextStart_), unit = UnitOf(nextStart_);
    Plan(position);
    if (!WorthAThread(position)) {
      nextStart_ = Key(position + 1, 0);
      continue;
    }
    {
      // Asked before the unit is built, which is mostly refused.
      BudgetLock lock(budget_);
      if (!budget_.Admits({nullptr, UnitRings(position, unit), 0, UnitDictionary(position, unit)})) break;
    }
    bool refused;
    Owned<AheadUnit> started = Launch(position, unit, false, &refused);
    if (refused) break;
    nextStart_ = NextKey(nextStart_);
    if (started) running_[runningCount_++] = std::move(started);
  }
  uint32_t threads = DecodingAhead() + (current_ && !current_->Reaped() ? 1 : 0);
  if (threads > peakThreads_) peakThreads_ = threads;
}

void DecodeAhead::FeedRings() {
  if (current_) current_->Feed(stream_);
  for (uint32_t i = 0; i < runningCount_; i++) running_[i]->Feed(stream_);
}

void DecodeAhead::FeedAndStart() {
  FeedRings();
  StartMore();
}
