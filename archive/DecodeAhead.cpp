#include "archive/DecodeAhead.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const size_t kRingSize = 1 << 20;
const size_t kFeedStep = 1 << 20;  // at most this much per read from the file
const uint32_t kMaxInputs = 8;

// One pack stream of a threaded folder: a ring the calling thread fills from
// the file and the decoder thread reads. Outside the lock the feeder writes only
// the ring's free part and the reader only its filled part.
class FeedInput : public Source {
 public:
  FeedInput(AheadShared& shared, const bool& stop, uint64_t offset, uint64_t size)
      : shared_(shared),
        stop_(stop),
        ring_(nullptr),
        capacity_(0),
        head_(0),
        count_(0),
        offset_(offset),
        toFeed_(size),
        done_(size == 0),
        end_(DecodeStatus::kOk) {}
  ~FeedInput() override {
    if (!ring_) return;
    free(ring_);
    MutexLock lock(shared_.mutex);
    shared_.Release(capacity_);
  }

  bool Allocate() {
    size_t capacity = toFeed_ < kRingSize ? static_cast<size_t>(toFeed_) : kRingSize;
    if (capacity == 0) return true;
    ring_ = static_cast<uint8_t*>(malloc(capacity));
    if (!ring_) return false;
    capacity_ = capacity;
    MutexLock lock(shared_.mutex);
    shared_.Hold(capacity_);
    return true;
  }

  // Decoder thread: waits for bytes, the end, or the folder's stop.
  DecodeStatus Read(uint8_t* buffer, size_t size, size_t* produced) override {
    *produced = 0;
    if (size == 0) return DecodeStatus::kOk;
    size_t at, n;
    {
      MutexLock lock(shared_.mutex);
      while (count_ == 0 && !done_ && !stop_) shared_.changed.Wait(shared_.mutex);
      if (stop_) return DecodeStatus::kReadError;  // the folder is dropped; nobody reads the result
      if (count_ == 0) return end_;
      at = head_;
      n = count_ < size ? count_ : size;
      if (n > capacity_ - at) n = capacity_ - at;
    }
    memcpy(buffer, ring_ + at, n);
    MutexLock lock(shared_.mutex);
    bool wasHalfFull = count_ > capacity_ / 2;
    head_ = (head_ + n) % capacity_;
    count_ -= n;
    if (wasHalfFull && count_ <= capacity_ / 2) shared_.changed.WakeAll();
    *produced = n;
    return DecodeStatus::kOk;
  }

  // Under the lock.
  bool NeedsFeed() const { return !done_ && count_ <= capacity_ / 2; }

  // Calling thread: one read from the file into the free part of the ring. A
  // file that ends inside the pack stream is a cut archive (a data error), as
  // when the stream is read in place.
  void Feed(InStream* stream) {
    size_t at, room;
    {
      MutexLock lock(shared_.mutex);
      if (!NeedsFeed()) return;
      at = (head_ + count_) % capacity_;
      room = at < head_ ? head_ - at : capacity_ - at;
    }
    if (room > toFeed_) room = static_cast<size_t>(toFeed_);
    if (room > kFeedStep) room = kFeedStep;
    uint32_t got = 0;
    bool ok = stream->Seek(offset_) && stream->Read(ring_ + at, static_cast<uint32_t>(room), &got);
    MutexLock lock(shared_.mutex);
    if (!ok) {
      done_ = true;
      end_ = DecodeStatus::kReadError;
    } else if (got == 0) {
      done_ = true;
      end_ = DecodeStatus::kDataError;
    } else {
      count_ += got;
      offset_ += got;
      toFeed_ -= got;
      done_ = toFeed_ == 0;
    }
    shared_.changed.WakeAll();
  }

 private:
  AheadShared& shared_;
  const bool& stop_;
  uint8_t* ring_;
  size_t capacity_;
  size_t head_;
  size_t count_;
  uint64_t offset_;  // next file position to feed from (calling thread only)
  uint64_t toFeed_;  // calling thread only
  bool done_;
  DecodeStatus end_;
};

// What a threaded folder's feed rings hold.
uint64_t RingBytes(const StreamsInfo& streams, uint32_t folder) {
  const FolderInfo& info = streams.folders[folder];
  uint64_t bytes = 0;
  for (size_t j = 0; j < info.packedInStreams.Size(); j++) {
    uint64_t size = streams.packSizes[info.firstPackStream + j];
    bytes += size < kRingSize ? size : kRingSize;
  }
  return bytes;
}

struct Chunk {
  Chunk* next;
  size_t length;
  size_t position;
  uint8_t data[1];
};

}  // namespace

// One folder decoded on its own thread into a queue of chunks. Read (the
// calling thread) takes the chunks in order.
class AheadFolder : public Source, private PackInputs {
 public:
  AheadFolder(DecodeAhead& owner, uint32_t folder)
      : owner_(owner),
        shared_(owner.shared_),
        folder_(folder),
        inputCount_(0),
        stop_(false),
        current_(false),
        finished_(false),
        status_(DecodeStatus::kOk),
        first_(nullptr),
        last_(nullptr),
        ownQueued_(0) {}

  ~AheadFolder() override {
    {
      MutexLock lock(shared_.mutex);
      stop_ = true;
      shared_.changed.WakeAll();
    }
    thread_.Join();
    MutexLock lock(shared_.mutex);
    while (first_) {
      Chunk* chunk = first_;
      first_ = chunk->next;
      free(chunk);
    }
    shared_.Release(ownQueued_);
    shared_.changed.WakeAll();
  }

  uint32_t Folder() const { return folder_; }

  bool Start() {
    DecodeStatus status = decoder_.Init(owner_.stream_, owner_.dataStart_, owner_.streams_, folder_,
                                        owner_.settings_, this);
    if (status != DecodeStatus::kOk) return false;
    return thread_.Start(&AheadFolder::Body, this);
  }

  // Under the lock: it becomes the folder being read.
  void MakeCurrent() { current_ = true; }

  // Under the lock.
  bool NeedsFeed() const {
    for (uint32_t i = 0; i < inputCount_; i++) {
      if (inputs_[i]->NeedsFeed()) return true;
    }
    return false;
  }

  void Feed() {
    for (uint32_t i = 0; i < inputCount_; i++) inputs_[i]->Feed(owner_.stream_);
  }

  // Calling thread.
  DecodeStatus Read(uint8_t* buffer, size_t size, size_t* produced) override {
    *produced = 0;
    if (size == 0) return DecodeStatus::kOk;
    shared_.mutex.Lock();
    for (;;) {
      if (first_) {
        Chunk* chunk = first_;
        size_t n = chunk->length - chunk->position;
        if (n > size) n = size;
        memcpy(buffer, chunk->data + chunk->position, n);
        chunk->position += n;
        if (chunk->position == chunk->length) {
          first_ = chunk->next;
          if (!first_) last_ = nullptr;
          free(chunk);
          ownQueued_ -= DecodeAhead::kChunkSize;
          shared_.Release(DecodeAhead::kChunkSize);
          shared_.changed.WakeAll();
        }
        shared_.mutex.Unlock();
        *produced = n;
        return DecodeStatus::kOk;
      }
      if (finished_) {
        DecodeStatus status = status_;
        shared_.mutex.Unlock();
        return status;
      }
      if (owner_.NeedsFeedLocked()) {
        shared_.mutex.Unlock();
        owner_.Feed();
        shared_.mutex.Lock();
        continue;
      }
      shared_.changed.Wait(shared_.mutex);
    }
  }

 private:
  Source* OpenPack(uint64_t offset, uint64_t size) override {
    if (inputCount_ == kMaxInputs) return nullptr;
    FeedInput* input = new (std::nothrow) FeedInput(shared_, stop_, offset, size);
    if (input && !input->Allocate()) {
      delete input;
      input = nullptr;
    }
    if (input) inputs_[inputCount_++] = input;
    return input;
  }

  // Under the lock. The folder being read keeps only a few chunks; the one
  // ahead takes a chunk only while that leaves the current folder's queue room
  // within the limit. (The dictionary pages its decoder touches are the
  // decoder's own cost, counted with the dictionaries, not room for output.)
  bool MayProduce() const {
    if (current_) return ownQueued_ < DecodeAhead::kCurrentQueue;
    return shared_.held + DecodeAhead::kChunkSize + DecodeAhead::kCurrentQueue <= shared_.limit;
  }

  static void Body(void* self) { static_cast<AheadFolder*>(self)->Decode(); }

  void Decode() {
    for (;;) {
      {
        MutexLock lock(shared_.mutex);
        while (!stop_ && !MayProduce()) shared_.changed.Wait(shared_.mutex);
        if (stop_) return;
        ownQueued_ += DecodeAhead::kChunkSize;
        shared_.Hold(DecodeAhead::kChunkSize);
      }
      Chunk* chunk = static_cast<Chunk*>(malloc(sizeof(Chunk) + DecodeAhead::kChunkSize));
      size_t got = 0;
      DecodeStatus status = DecodeStatus::kOutOfMemory;
      if (chunk) status = ReadFull(decoder_, chunk->data, DecodeAhead::kChunkSize, &got);
      MutexLock lock(shared_.mutex);
      if (got > 0) {
        chunk->next = nullptr;
        chunk->length = got;
        chunk->position = 0;
        if (last_) {
          last_->next = chunk;
        } else {
          first_ = chunk;
        }
        last_ = chunk;
      } else {
        free(chunk);
        ownQueued_ -= DecodeAhead::kChunkSize;
        shared_.Release(DecodeAhead::kChunkSize);
      }
      if (status != DecodeStatus::kOk || got < DecodeAhead::kChunkSize) {
        finished_ = true;
        status_ = status;
      }
      shared_.changed.WakeAll();
      if (finished_) return;
    }
  }

  DecodeAhead& owner_;
  AheadShared& shared_;
  uint32_t folder_;
  FolderDecoder decoder_;  // owns the feed inputs; used by the thread only once started
  FeedInput* inputs_[kMaxInputs];
  uint32_t inputCount_;
  bool stop_;
  bool current_;
  bool finished_;
  DecodeStatus status_;
  Chunk* first_;
  Chunk* last_;
  uint64_t ownQueued_;
  Thread thread_;  // last: joined (in the destructor) before anything above goes
};

DecodeAhead::DecodeAhead(InStream* stream, uint64_t dataStart, const StreamsInfo& streams,
                         const DecoderSettings& settings, uint64_t limit)
    : stream_(stream),
      dataStart_(dataStart),
      streams_(streams),
      settings_(settings),
      current_(nullptr),
      next_(nullptr),
      threadsStarted_(0) {
  shared_.limit = limit;
}

DecodeAhead::~DecodeAhead() {
  delete next_;
  delete current_;
}

AheadFolder* DecodeAhead::Launch(uint32_t folder, bool current) {
  if (shared_.limit == 0) return nullptr;
  const FolderInfo& info = streams_.folders[folder];
  if (info.unpackSizes[info.mainOutStream] < kMinFolderSize) return nullptr;
  AheadFolder* ahead = new (std::nothrow) AheadFolder(*this, folder);
  if (!ahead) return nullptr;
  if (current) ahead->MakeCurrent();  // before its thread runs: no lock needed
  if (!ahead->Start()) {
    delete ahead;
    return nullptr;
  }
  threadsStarted_++;
  return ahead;
}

void DecodeAhead::Start(uint32_t folder) {
  if (next_) return;
  {
    // Its rings must leave the current folder's queue room within the limit;
    // otherwise it starts when its turn comes.
    MutexLock lock(shared_.mutex);
    if (shared_.held + RingBytes(streams_, folder) + kCurrentQueue > shared_.limit) return;
  }
  next_ = Launch(folder, false);
  if (next_) Feed();
}

Source* DecodeAhead::Take(uint32_t folder) {
  delete current_;
  current_ = nullptr;
  if (next_ && next_->Folder() == folder) {
    MutexLock lock(shared_.mutex);
    current_ = next_;
    next_ = nullptr;
    current_->MakeCurrent();
    shared_.changed.WakeAll();
    return current_;
  }
  delete next_;
  next_ = Launch(folder, true);  // the folder read now, decoded one queue ahead
  current_ = next_;
  next_ = nullptr;
  if (current_) Feed();
  return current_;
}

void DecodeAhead::Feed() {
  if (current_) current_->Feed();
  if (next_) next_->Feed();
}

bool DecodeAhead::NeedsFeedLocked() const {
  return (current_ && current_->NeedsFeed()) || (next_ && next_->NeedsFeed());
}

uint64_t DecodeAhead::PeakHeld() {
  MutexLock lock(shared_.mutex);
  return shared_.peakHeld;
}
