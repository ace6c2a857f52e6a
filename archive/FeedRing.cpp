/*
 * Passes pack bytes from the file to a decoder thread through a circular buffer. Indexes, end
 * state and stop flag change under the budget's lock, while the file read and the memcpy run
 * outside it. Allocate must succeed first; then Feed adds at the tail and Read takes from the
 * head, each waking the other through budget_.changed.
 */
#include "archive/FeedRing.h"

#include <cstring>
#include <new>

namespace {
const size_t kFeedStep = 1 << 20;  // at most this much per read from the file
}

FeedRing::FeedRing(AheadBudget& budget, uint64_t offset, uint64_t size)
    : budget_(budget),
      capacity_(0),
      head_(0),
      count_(0),
      offset_(offset),
      toFeed_(size),
      done_(size == 0),
      stop_(false),
      wanting_(false),
      end_(DecodeStatus::kOk),
      waited_(0) {}

FeedRing::~FeedRing() {
  // Takes this ring out of the shared feedWanted count, which would otherwise stay one too high.
  BudgetLock lock(budget_);
  stop_ = true;
  UpdateWantLocked();
}

bool FeedRing::Allocate() {
  size_t capacity = static_cast<size_t>(CapacityFor(toFeed_));
  if (capacity == 0) return true;
  ring_.Reset(new (std::nothrow) uint8_t[capacity]);
  if (!ring_) return false;
  capacity_ = capacity;
  BudgetLock lock(budget_);
  UpdateWantLocked();
  return true;
}

void FeedRing::UpdateWantLocked() {
  bool wants = capacity_ > 0 && WantsFeedLocked();
  if (wants == wanting_) return;
  wanting_ = wants;
  if (wants) {
    budget_.feedWanted++;
  } else {
    budget_.feedWanted--;
  }
}

DecodeStatus FeedRing::Read(uint8_t* buffer, size_t size, size_t* produced) {
  *produced = 0;
  if (size == 0) return DecodeStatus::kOk;
  size_t at, n;
  {
    BudgetLock lock(budget_);
    if (count_ == 0 && !done_ && !stop_) {
      const uint64_t since = MonotonicMicroseconds();
      while (count_ == 0 && !done_ && !stop_) budget_.changed.Wait(budget_.mutex);
      waited_ += MonotonicMicroseconds() - since;
    }
    if (stop_) return DecodeStatus::kReadError;  // the unit is dropped; nobody reads the result
    // Bytes already in the ring go out first, so an error met by Feed surfaces only after they are
    // drained.
    if (count_ == 0) return end_;
    at = head_;
    n = count_ < size ? count_ : size;
    // One copy stops at the ring's physical end: with capacity 100, head 90 and count 30, this
    // call gives at most 10 bytes and the next starts at 0.
    if (n > capacity_ - at) n = capacity_ - at;
  }
  memcpy(buffer, ring_.Get() + at, n);
  BudgetLock lock(budget_);
  head_ = (head_ + n) % capacity_;
  count_ -= n;
  bool wanted = wanting_;
  UpdateWantLocked();
  if (!wanted && wanting_) budget_.changed.WakeAll();
  *produced = n;
  return DecodeStatus::kOk;
}

uint64_t FeedRing::TakeWaited() {
  uint64_t waited = waited_;
  waited_ = 0;
  return waited;
}

void FeedRing::Feed(InStream* stream) {
  size_t at, room;
  {
    BudgetLock lock(budget_);
    if (!wanting_) return;
    at = (head_ + count_) % capacity_;
    // A wanting ring is at most half full, so at == head_ can only mean empty, and the room runs
    // to the physical end.
    room = at < head_ ? head_ - at : capacity_ - at;
  }
  if (room > toFeed_) room = static_cast<size_t>(toFeed_);
  if (room > kFeedStep) room = kFeedStep;
  uint32_t got = 0;
  bool ok = stream->Seek(offset_) && stream->Read(ring_.Get() + at, static_cast<uint32_t>(room), &got);
  if (ok) {
    offset_ += got;
    toFeed_ -= got;
  }
  BudgetLock lock(budget_);
  if (!ok) {
    done_ = true;
    end_ = DecodeStatus::kReadError;
  } else if (got == 0) {
    done_ = true;
    end_ = DecodeStatus::kDataError;
  } else {
    count_ += got;
    done_ = toFeed_ == 0;
  }
  UpdateWantLocked();
  budget_.changed.WakeAll();
}

void FeedRing::Stop() {
  BudgetLock lock(budget_);
  stop_ = true;
  UpdateWantLocked();
  budget_.changed.WakeAll();
}
