/*
 * Runs a decoder on a thread of its own and passes its output, in chunks, to the calling thread.
 * The order of calls is ReserveLocked, Start, then Feed and HandOut in turn, with ReapIfFinished
 * once decoding ends. Decode asks the budget for room, fills a chunk outside the lock and queues
 * it; HandOut lends it out and later returns it to the spares, which frees room for further
 * decoding. The queue, the lent chunk and the stop and finish flags are shared under the budget's
 * lock.
 */
#include "archive/AheadUnit.h"

#include <new>
#include <utility>

namespace {

const uint64_t kChunkSize = AheadBudget::kChunkSize;

// A ring as a pack stream of the unit's decoder.
class RingInput : public Source {
 public:
  explicit RingInput(FeedRing& ring) : ring_(ring) {}
  DecodeStatus Read(uint8_t* buffer, size_t size, size_t* produced) override {
    return ring_.Read(buffer, size, produced);
  }

 private:
  FeedRing& ring_;
};

}  // namespace

AheadUnit::AheadUnit(AheadBudget& budget, ChunkPool& chunks, uint64_t key)
    : budget_(budget),
      chunks_(chunks),
      key_(key),
      ringCount_(0),
      reaped_(false),
      stop_(false),
      finished_(false),
      status_(DecodeStatus::kOk),
      first_(nullptr),
      last_(nullptr),
      lent_(nullptr) {
  // Joining here makes the order of construction the order in which Admits sums the output queued
  // before a unit.
  BudgetLock lock(budget_);
  budget_.JoinLocked(&account_);
}

AheadUnit::~AheadUnit() {
  // The thread may be waiting for room, so it must be told to stop before the join.
  Stop();
  thread_.Join();
  FreeDecoder();
  BudgetLock lock(budget_);
  if (lent_) chunks_.PutLocked(lent_);
  while (first_) {
    AheadChunk* chunk = first_;
    first_ = chunk->next;
    chunks_.PutLocked(chunk);
  }
  // LeaveLocked aborts if anything is still held, so the chunks and the decoder's reservations go
  // back before it.
  budget_.LeaveLocked(&account_);
}

bool AheadUnit::ReserveLocked(uint64_t rings, uint64_t dictionary, bool always) {
  // Zero output marks this as a start. The check and the three takes share one hold of the lock,
  // so no other unit gets in between.
  if (!always && !budget_.Admits({&account_, rings, 0, dictionary})) return false;
  budget_.TakeLocked(&account_, Account::kRings, rings, ringBytes_);
  budget_.TakeLocked(&account_, Account::kDictionaries, dictionary, dictionary_);
  budget_.TakeLocked(&account_, Account::kDecoders, 1, decoding_);
  return true;
}

bool AheadUnit::Start(UnitDecoderFactory& factory) {
  // Build calls back into OpenPack, which fills rings_ before the thread exists.
  if (factory.Build(this, &decoder_) == DecodeStatus::kOk && thread_.Start(&AheadUnit::Body, this)) return true;
  FreeDecoder();
  return false;
}

Owned<Source> AheadUnit::OpenPack(uint64_t offset, uint64_t size) {
  if (ringCount_ == kMaxInputs) return Owned<Source>();
  Owned<FeedRing> ring(new (std::nothrow) FeedRing(budget_, offset, size));
  if (!ring || !ring->Allocate()) return Owned<Source>();
  Owned<Source> input(new (std::nothrow) RingInput(*ring));
  if (input) rings_[ringCount_++] = std::move(ring);
  return input;
}

// The decoder, then its rings (they take the lock as they go), and with them
// what was reserved for them.
void AheadUnit::FreeDecoder() {
  decoder_.Reset();
  while (ringCount_ > 0) rings_[--ringCount_].Reset();
  ringBytes_.Reset();
  dictionary_.Reset();
  decoding_.Reset();
}

bool AheadUnit::ReapIfFinished() {
  if (reaped_) return true;
  {
    // The lock is let go before FreeDecoder, whose resets take it themselves.
    BudgetLock lock(budget_);
    if (!finished_) return false;
  }
  thread_.Join();
  FreeDecoder();
  reaped_ = true;
  return true;
}

void AheadUnit::Stop() {
  {
    BudgetLock lock(budget_);
    stop_ = true;
    budget_.changed.WakeAll();
  }
  // Decode looks at stop_ only between chunks, so the rings a decoder may be reading are told as
  // well.
  for (uint32_t i = 0; i < ringCount_; i++) rings_[i]->Stop();
}

void AheadUnit::Feed(InStream* stream) {
  for (uint32_t i = 0; i < ringCount_; i++) rings_[i]->Feed(stream);
}

void AheadUnit::QueueLocked(AheadChunk* chunk) {
  chunk->next = nullptr;
  chunk->position = 0;
  if (last_) {
    last_->next = chunk;
  } else {
    first_ = chunk;
  }
  last_ = chunk;
}

AheadUnit::HandedOut AheadUnit::HandOut(size_t size, const uint8_t** data, size_t* produced, DecodeStatus* status) {
  *produced = 0;
  *status = DecodeStatus::kOk;
  BudgetLock lock(budget_);
  // Even a call with size 0 ends the previous loan.
  if (lent_) {
    chunks_.PutLocked(lent_);
    lent_ = nullptr;
  }
  if (size == 0) return HandedOut::kData;
  for (;;) {
    if (first_) {
      AheadChunk* chunk = first_;
      // A full chunk of 262144 bytes read with size 100000 gives 100000, 100000, then 62144, and
      // only then is lent.
      size_t n = chunk->length - chunk->position;
      if (n > size) n = size;
      *data = chunk->Data() + chunk->position;
      *produced = n;
      chunk->position += n;
      if (chunk->position == chunk->length) {
        first_ = chunk->next;
        if (!first_) last_ = nullptr;
        lent_ = chunk;
      }
      return HandedOut::kData;
    }
    // Tested after the queue, so output decoded before a failure is still delivered ahead of its
    // status.
    if (finished_) {
      *status = status_;
      return HandedOut::kEnd;
    }
    // This thread also does the feeding; waiting here could leave the decoders without input.
    if (budget_.feedWanted > 0) return HandedOut::kFeed;
    budget_.changed.Wait(budget_.mutex);
  }
}

void AheadUnit::Decode() {
  for (;;) {
    // The chunk's room is reserved before it is filled; it goes back when this
    // dies unless the chunk is queued with it.
    Reservation room;
    AheadChunk* chunk;
    {
      BudgetLock lock(budget_);
      while (!stop_ && !budget_.Admits({&account_, 0, kChunkSize, 0})) budget_.changed.Wait(budget_.mutex);
      if (stop_) return;
      budget_.TakeLocked(&account_, Account::kOutput, kChunkSize, room);
      chunk = chunks_.TakeLocked();
    }
    if (!chunk) chunk = AheadChunk::Allocate(kChunkSize);
    size_t got = 0;
    // Stands when no chunk could be allocated, and ends the unit below.
    DecodeStatus status = DecodeStatus::kOutOfMemory;
    const uint64_t started = MonotonicMicroseconds();
    if (chunk) status = ReadFull(*decoder_, chunk->Data(), kChunkSize, &got);
    uint64_t took = MonotonicMicroseconds() - started;
    // Waits for the feeder are the caller's pace, not the decoder's.
    for (uint32_t i = 0; i < ringCount_; i++) {
      uint64_t waited = rings_[i]->TakeWaited();
      // Stops at 0 instead of wrapping: 900 with waits of 300 and 700 gives 600, then 0.
      took = waited < took ? took - waited : 0;
    }
    // Done before the lock is taken, because move assignment may reset its target, which locks.
    if (got > 0) chunk->room = std::move(room);
    BudgetLock lock(budget_);
    if (got > 0) {
      chunk->length = got;
      QueueLocked(chunk);
      budget_.NoteDecodedLocked(got, took);
    } else {
      room.ResetLocked();
      if (chunk) chunks_.PutLocked(chunk);
    }
    // A short chunk is the last: 600000 bytes make two full chunks and one of 75712, while 524288
    // make two and end on an empty read.
    if (status != DecodeStatus::kOk || got < kChunkSize) {
      finished_ = true;
      status_ = status;
    }
    budget_.changed.WakeAll();
    if (finished_) return;
  }
}
