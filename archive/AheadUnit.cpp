/*
 * Runs a thread that decodes into 256 KiB chunks while the calling thread consumes them in order
 * from a linked queue. Start builds the decoder, whose feed rings come from OpenPack, then
 * launches Decode; each pass there waits for room, counts a chunk, fills it unlocked and queues
 * it. Take hands out pointers into the first chunk and returns a spent one on the next call. Both
 * sides sleep on the shared condition, and queue changes wake it.
 */
#include "archive/AheadUnit.h"

#include <new>

namespace {
const uint64_t kChunkSize = AheadShared::kChunkSize;
const uint64_t kCurrentQueue = AheadShared::kCurrentQueue;
}  // namespace

AheadUnit::AheadUnit(AheadShared& shared, uint64_t key, uint64_t dictionary, Reservation& rings)
    : shared_(shared),
      key_(key),
      dictionary_(dictionary),
      rings_(shared),
      decoder_(nullptr),
      inputCount_(0),
      reaped_(false),
      stop_(false),
      current_(false),
      finished_(false),
      status_(DecodeStatus::kOk),
      first_(nullptr),
      last_(nullptr),
      lent_(nullptr),
      queued_(0) {
  MutexLock lock(shared_.mutex);
  shared_.MoveLocked(rings, rings_);
}

AheadUnit::~AheadUnit() {
  Stop();
  // The thread reads through the decoder, so it has to be gone before the delete.
  thread_.Join();
  delete decoder_;  // its rings take the lock as they go
  MutexLock lock(shared_.mutex);
  if (lent_) shared_.SpareLocked(lent_);
  while (first_) {
    AheadChunk* chunk = first_;
    first_ = chunk->next;
    shared_.SpareLocked(chunk);
  }
  shared_.changed.WakeAll();
}

bool AheadUnit::Start(UnitDecoderFactory& factory, bool current) {
  if (current) MakeCurrent();
  if (factory.Build(this, &decoder_) != DecodeStatus::kOk) {
    inputCount_ = 0;  // the builder freed the rings it had opened
    return false;
  }
  return thread_.Start(&AheadUnit::Body, this);
}

Source* AheadUnit::OpenPack(uint64_t offset, uint64_t size) {
  if (inputCount_ == kMaxInputs) return nullptr;
  FeedRing* ring = new (std::nothrow) FeedRing(shared_, offset, size);
  if (ring && !ring->Allocate()) {
    delete ring;
    ring = nullptr;
  }
  if (ring) inputs_[inputCount_++] = ring;
  return ring;
}

bool AheadUnit::ReapIfFinished() {
  if (reaped_) return true;
  {
    MutexLock lock(shared_.mutex);
    if (!finished_) return false;
  }
  thread_.Join();
  delete decoder_;
  decoder_ = nullptr;
  // The rings went with the decoder, so Feed and Stop must find no entries from now on.
  inputCount_ = 0;
  rings_.Reset();
  reaped_ = true;
  return true;
}

void AheadUnit::Stop() {
  {
    MutexLock lock(shared_.mutex);
    stop_ = true;
    current_ = false;  // the scheduler owns the reserve from here on
    shared_.changed.WakeAll();
  }
  for (uint32_t i = 0; i < inputCount_; i++) inputs_[i]->Stop();
}

void AheadUnit::MakeCurrent() {
  MutexLock lock(shared_.mutex);
  current_ = true;
  ShowRoomLocked();
  shared_.changed.WakeAll();
}

void AheadUnit::Feed(InStream* stream) {
  for (uint32_t i = 0; i < inputCount_; i++) inputs_[i]->Feed(stream);
}

bool AheadUnit::MayProduceLocked() const {
  if (current_) return queued_ < kCurrentQueue;
  uint64_t reserve = shared_.currentRoom;
  if (shared_.HeldLocked() + kChunkSize + reserve > shared_.Limit()) return false;
  // The test above guarantees that the limit exceeds the reserve, so this cannot wrap. With a 32
  // MiB limit, a 1 MiB reserve and 3 units ahead, the share is about 10.33 MiB: a unit at 10 MiB
  // may add a chunk, one at 10.25 MiB waits.
  uint64_t share = (shared_.Limit() - reserve) / (shared_.ahead > 0 ? shared_.ahead : 1);
  return queued_ + kChunkSize <= share;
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

// What the unit being read may still queue, for the units ahead to keep free.
void AheadUnit::ShowRoomLocked() {
  // A unit that ran ahead may hold over 1 MiB when it becomes current; the room is then 0 instead
  // of wrapping. Three queued chunks leave 256 KiB.
  shared_.currentRoom = queued_ < kCurrentQueue ? kCurrentQueue - queued_ : 0;
}

// A chunk read to its end (or never filled): its bytes go back.
void AheadUnit::ChunkGoneLocked(AheadChunk* chunk) {
  if (chunk) shared_.SpareLocked(chunk);
  queued_ -= kChunkSize;
  if (current_) ShowRoomLocked();
  shared_.changed.WakeAll();
}

AheadUnit::Taken AheadUnit::Take(size_t size, const uint8_t** data, size_t* produced, DecodeStatus* status) {
  *produced = 0;
  *status = DecodeStatus::kOk;
  MutexLock lock(shared_.mutex);
  if (lent_) {
    ChunkGoneLocked(lent_);
    lent_ = nullptr;
  }
  if (size == 0) return Taken::kData;
  for (;;) {
    if (first_) {
      AheadChunk* chunk = first_;
      size_t n = chunk->length - chunk->position;
      // A partly read chunk stays first: with size 100000, a full chunk goes out as 100000, 100000
      // and 62144 bytes, and is lent with the last.
      if (n > size) n = size;
      *data = chunk->Data() + chunk->position;
      *produced = n;
      chunk->position += n;
      if (chunk->position == chunk->length) {
        first_ = chunk->next;
        if (!first_) last_ = nullptr;
        lent_ = chunk;
      }
      return Taken::kData;
    }
    // Tested after the queue, so bytes decoded before a failure are delivered before its status.
    if (finished_) {
      *status = status_;
      return Taken::kEnd;
    }
    if (shared_.feedWanted > 0) return Taken::kFeed;
    shared_.changed.Wait(shared_.mutex);
  }
}

void AheadUnit::Decode() {
  for (;;) {
    // The chunk's bytes are counted from before it is filled; they go back
    // when this dies unless the chunk is queued with them.
    Reservation room(shared_);
    AheadChunk* chunk;
    {
      MutexLock lock(shared_.mutex);
      while (!stop_ && !MayProduceLocked()) shared_.changed.Wait(shared_.mutex);
      if (stop_) return;
      // Counted under the same lock as the check, so two threads cannot both claim the last room.
      shared_.TakeLocked(room, kChunkSize);
      queued_ += kChunkSize;
      if (current_) ShowRoomLocked();
      chunk = shared_.TakeSpareLocked();
    }
    if (!chunk) chunk = AheadChunk::Allocate(shared_, kChunkSize);
    size_t got = 0;
    DecodeStatus status = DecodeStatus::kOutOfMemory;
    if (chunk) status = ReadFull(*decoder_, chunk->Data(), kChunkSize, &got);
    MutexLock lock(shared_.mutex);
    if (got > 0) {
      chunk->length = got;
      shared_.MoveLocked(room, chunk->room);
      QueueLocked(chunk);
    } else {
      shared_.GiveBackLocked(room);
      ChunkGoneLocked(chunk);
    }
    // A short read ends the unit: 600000 bytes give two full chunks and one of 75712. An exact
    // multiple needs one more pass, which gets 0 bytes and queues nothing.
    if (status != DecodeStatus::kOk || got < kChunkSize) {
      finished_ = true;
      status_ = status;
    }
    shared_.changed.WakeAll();
    if (finished_) return;
  }
}
