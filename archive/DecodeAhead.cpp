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

  // Its ring is counted as held from here on: out of `prepaid` (held already
  // by the caller) as far as that goes, else now.
  bool Allocate(uint64_t* prepaid) {
    size_t capacity = toFeed_ < kRingSize ? static_cast<size_t>(toFeed_) : kRingSize;
    if (capacity == 0) return true;
    ring_ = static_cast<uint8_t*>(malloc(capacity));
    if (!ring_) return false;
    capacity_ = capacity;
    if (*prepaid >= capacity_) {
      *prepaid -= capacity_;
      return true;
    }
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

// The dictionaries of a folder's LZMA and LZMA2 decoders, each no larger than
// its output, as the decoder builds them.
uint64_t FolderDictionaries(const FolderInfo& info) {
  uint64_t total = 0;
  uint32_t out = 0;
  for (size_t c = 0; c < info.coders.Size(); c++) {
    const CoderInfo& coder = info.coders[c];
    uint64_t dict = 0;
    if (coder.methodId == kMethodLzma && coder.propertiesSize == 5) {
      const uint8_t* p = coder.properties;
      dict = p[1] | (uint32_t(p[2]) << 8) | (uint32_t(p[3]) << 16) | (uint32_t(p[4]) << 24);
    } else if (coder.methodId == kMethodLzma2 && coder.propertiesSize == 1) {
      uint32_t p = coder.properties[0];
      if (p <= 40) dict = p == 40 ? 0xFFFFFFFFu : uint64_t(2 | (p & 1)) << (p / 2 + 11);
    }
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

}  // namespace

// A chunk of decoded output. Spent chunks go to the shared spares and are used
// again: a fresh allocation of this size costs a page fault on every page the
// decoder writes, and on Linux often a mapping of its own.
struct AheadChunk {
  AheadChunk* next;
  size_t length;
  size_t position;
  uint8_t data[1];
};

void AheadShared::Spare(AheadChunk* chunk) {
  chunk->next = spare;
  spare = chunk;
}

AheadChunk* AheadShared::TakeSpare() {
  AheadChunk* chunk = spare;
  if (chunk) spare = chunk->next;
  return chunk;
}

AheadShared::~AheadShared() {
  while (spare) {
    AheadChunk* chunk = spare;
    spare = chunk->next;
    free(chunk);
  }
}

// One folder decoded on its own thread into a queue of chunks. Read (the
// calling thread) takes the chunks in order.
class AheadFolder : public Source, private PackInputs {
 public:
  // prepaid: ring bytes the caller holds for it already.
  AheadFolder(DecodeAhead& owner, uint32_t position, uint64_t prepaid)
      : owner_(owner),
        shared_(owner.shared_),
        position_(position),
        folder_(owner.order_[position]),
        dictionaries_(FolderDictionaries(owner.streams_.folders[folder_])),
        inputCount_(0),
        stop_(false),
        current_(false),
        finished_(false),
        reaped_(false),
        status_(DecodeStatus::kOk),
        first_(nullptr),
        last_(nullptr),
        lent_(nullptr),
        ownQueued_(0),
        prepaid_(prepaid) {}

  ~AheadFolder() override {
    {
      MutexLock lock(shared_.mutex);
      StopLocked();
    }
    thread_.Join();
    MutexLock lock(shared_.mutex);
    if (lent_) shared_.Spare(lent_);
    while (first_) {
      AheadChunk* chunk = first_;
      first_ = chunk->next;
      shared_.Spare(chunk);
    }
    shared_.Release(ownQueued_);
    shared_.changed.WakeAll();
  }

  uint32_t Position() const { return position_; }
  // The dictionaries of its decoder while that exists.
  uint64_t Dictionaries() const { return reaped_ ? 0 : dictionaries_; }
  // Calling thread: true once the decoder has been freed (its output may still
  // be queued).
  bool Reaped() const { return reaped_; }
  // Calling thread: when the thread has decoded the whole folder (or failed),
  // joins it and frees the decoder, its dictionaries and its feed rings, so
  // that another folder can start in its place. Only the calling thread ever
  // touches the feed inputs outside their ring's lock, so they go here.
  bool ReapIfFinished() {
    if (reaped_) return true;
    {
      MutexLock lock(shared_.mutex);
      if (!finished_) return false;
    }
    thread_.Join();
    inputCount_ = 0;
    decoder_.Reset();
    reaped_ = true;
    return true;
  }
  // Under the lock.
  void StopLocked() {
    stop_ = true;
    shared_.changed.WakeAll();
  }
  // Under the lock: what the folder being read may still queue.
  uint64_t RoomLocked() const {
    return ownQueued_ < DecodeAhead::kCurrentQueue ? DecodeAhead::kCurrentQueue - ownQueued_ : 0;
  }

  bool Start() {
    DecodeStatus status = decoder_.Init(owner_.stream_, owner_.dataStart_, owner_.streams_, folder_,
                                        owner_.settings_, this);
    if (status != DecodeStatus::kOk) return false;
    return thread_.Start(&AheadFolder::Body, this);
  }

  // Calling thread, after Start: what of the prepaid ring bytes its rings did
  // not take (then none is left).
  uint64_t UnusedPrepaid() {
    uint64_t unused = prepaid_;
    prepaid_ = 0;
    return unused;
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
    const uint8_t* data = nullptr;
    DecodeStatus status = DecodeStatus::kOk;
    Take(size, &data, produced, &status);
    if (*produced > 0) memcpy(buffer, data, *produced);
    return status;
  }

  // Calling thread: the queued output in place, without copying it.
  bool Borrow(size_t size, const uint8_t** data, size_t* produced, DecodeStatus* status) override {
    Take(size, data, produced, status);
    return true;
  }

 private:
  Source* OpenPack(uint64_t offset, uint64_t size) override {
    if (inputCount_ == kMaxInputs) return nullptr;
    FeedInput* input = new (std::nothrow) FeedInput(shared_, stop_, offset, size);
    if (input && !input->Allocate(&prepaid_)) {
      delete input;
      input = nullptr;
    }
    if (input) inputs_[inputCount_++] = input;
    return input;
  }

  // Under the lock. The folder being read keeps only a few chunks, and always
  // may: it never waits for the folders ahead. One ahead takes a chunk only
  // while that leaves the current folder's queue room within the limit, and
  // while its own queue stays within an equal share of the rest among the
  // folders ahead. (The dictionary pages its decoder touches are the decoder's
  // own cost, counted with the dictionaries, not room for output.)
  bool MayProduce() const {
    if (current_) return ownQueued_ < DecodeAhead::kCurrentQueue;
    uint64_t reserve = owner_.ReserveLocked();
    if (shared_.held + DecodeAhead::kChunkSize + reserve > shared_.limit) return false;
    uint64_t share = (shared_.limit - reserve) / (shared_.ahead > 0 ? shared_.ahead : 1);
    return ownQueued_ + DecodeAhead::kChunkSize <= share;
  }

  // Up to `size` bytes of the first queued chunk, where they lie, waiting (and
  // feeding) while there are none yet. A chunk read to its end stays lent to
  // the caller until the next call, and then goes to the spares.
  void Take(size_t size, const uint8_t** data, size_t* produced, DecodeStatus* status) {
    *produced = 0;
    *status = DecodeStatus::kOk;
    MutexLock lock(shared_.mutex);
    if (lent_) {
      Done(lent_);
      lent_ = nullptr;
    }
    if (size == 0) return;
    for (;;) {
      if (first_) {
        AheadChunk* chunk = first_;
        size_t n = chunk->length - chunk->position;
        if (n > size) n = size;
        *data = chunk->data + chunk->position;
        *produced = n;
        chunk->position += n;
        if (chunk->position == chunk->length) {
          first_ = chunk->next;
          if (!first_) last_ = nullptr;
          lent_ = chunk;
        }
        return;
      }
      if (finished_) {
        *status = status_;
        return;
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

  // Under the lock: a chunk read to its end goes to the spares.
  void Done(AheadChunk* chunk) {
    shared_.Spare(chunk);
    ownQueued_ -= DecodeAhead::kChunkSize;
    shared_.Release(DecodeAhead::kChunkSize);
    shared_.changed.WakeAll();
  }

  static void Body(void* self) { static_cast<AheadFolder*>(self)->Decode(); }

  void Decode() {
    for (;;) {
      AheadChunk* chunk;
      {
        MutexLock lock(shared_.mutex);
        while (!stop_ && !MayProduce()) shared_.changed.Wait(shared_.mutex);
        if (stop_) return;
        ownQueued_ += DecodeAhead::kChunkSize;
        shared_.Hold(DecodeAhead::kChunkSize);
        chunk = shared_.TakeSpare();
      }
      if (!chunk) chunk = static_cast<AheadChunk*>(malloc(sizeof(AheadChunk) + DecodeAhead::kChunkSize));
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
        if (chunk) shared_.Spare(chunk);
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
  uint32_t position_;  // in the extraction's order of folders
  uint32_t folder_;
  uint64_t dictionaries_;
  FolderDecoder decoder_;  // owns the feed inputs; used by the thread only once started
  FeedInput* inputs_[kMaxInputs];
  uint32_t inputCount_;
  bool stop_;
  bool current_;
  bool finished_;
  bool reaped_;  // calling thread only
  DecodeStatus status_;
  AheadChunk* first_;
  AheadChunk* last_;
  AheadChunk* lent_;  // read to its end, its bytes still with the caller (calling thread)
  uint64_t ownQueued_;
  uint64_t prepaid_;  // calling thread only, while the decoder is built
  Thread thread_;  // last: joined (in the destructor) before anything above goes
};

DecodeAhead::DecodeAhead(InStream* stream, uint64_t dataStart, const StreamsInfo& streams,
                         const DecoderSettings& settings, const AheadSettings& ahead)
    : stream_(stream),
      dataStart_(dataStart),
      streams_(streams),
      settings_(settings),
      ahead_(ahead),
      order_(nullptr),
      orderCount_(0),
      taking_(false),
      nextStart_(0),
      current_(nullptr),
      inPlaceDictionary_(0),
      runningCount_(0),
      threadsStarted_(0),
      peakThreads_(0) {
  if (ahead_.folders < 1) ahead_.folders = 1;
  if (ahead_.folders > kMaxFolders) ahead_.folders = kMaxFolders;
  shared_.limit = ahead_.limit;
}

DecodeAhead::~DecodeAhead() { StopAll(); }

// Every thread is told to stop before the first join, so that they wind down
// together.
void DecodeAhead::StopAll() {
  {
    MutexLock lock(shared_.mutex);
    if (current_) current_->StopLocked();
    for (uint32_t i = 0; i < runningCount_; i++) running_[i]->StopLocked();
    shared_.current = nullptr;
    shared_.ahead = 0;
  }
  delete current_;
  current_ = nullptr;
  for (uint32_t i = 0; i < runningCount_; i++) delete running_[i];
  runningCount_ = 0;
}

void DecodeAhead::SetOrder(const uint32_t* folders, uint32_t count) {
  order_ = folders;
  orderCount_ = count;
}

// prepaid: ring bytes held for the folder already; what its rings do not take
// is given back here, whether it starts or not.
AheadFolder* DecodeAhead::Launch(uint32_t position, bool current, uint64_t prepaid) {
  const FolderInfo& info = streams_.folders[order_[position]];
  AheadFolder* folder = nullptr;
  if (shared_.limit != 0 && info.unpackSizes[info.mainOutStream] >= kMinFolderSize) {
    folder = new (std::nothrow) AheadFolder(*this, position, prepaid);
  }
  uint64_t unused = prepaid;
  if (folder) {
    if (current) folder->MakeCurrent();  // before its thread runs: no lock needed
    bool started = folder->Start();
    unused = folder->UnusedPrepaid();
    if (started) {
      threadsStarted_++;
    } else {
      delete folder;  // its rings give back what they hold
      folder = nullptr;
    }
  }
  if (unused > 0) {
    MutexLock lock(shared_.mutex);
    shared_.Release(unused);
  }
  return folder;
}

Source* DecodeAhead::Take(uint32_t folder) {
  uint32_t position = 0;
  while (position < orderCount_ && order_[position] != folder) position++;
  taking_ = true;
  inPlaceDictionary_ = 0;
  AheadFolder* previous = current_;
  AheadFolder* stale[kMaxFolders];  // started for folders before this one: none when taken in order
  uint32_t staleCount = 0;
  {
    MutexLock lock(shared_.mutex);
    if (previous) previous->StopLocked();
    current_ = nullptr;
    while (runningCount_ > staleCount && running_[staleCount]->Position() < position) {
      running_[staleCount]->StopLocked();
      stale[staleCount] = running_[staleCount];
      staleCount++;
    }
    uint32_t drop = staleCount;
    if (runningCount_ > drop && running_[drop]->Position() == position) {
      current_ = running_[drop];
      drop++;
    }
    runningCount_ -= drop;
    for (uint32_t i = 0; i < runningCount_; i++) running_[i] = running_[i + drop];
    // Until the folders left behind are gone, no folder is the current one:
    // the reserve is a whole current queue, and the folder about to be read
    // still takes chunks only within the limit.
    shared_.current = nullptr;
    shared_.ahead = DecodingAhead();
    shared_.changed.WakeAll();
  }
  // Their queues and rings go before anything new starts, and before the
  // folder read next may queue without looking at the limit: what they held
  // was counted when the folders ahead filled the room.
  delete previous;
  for (uint32_t i = 0; i < staleCount; i++) delete stale[i];
  if (current_) {
    MutexLock lock(shared_.mutex);
    current_->MakeCurrent();
    shared_.current = current_;
    shared_.changed.WakeAll();
  }
  if (!current_ && nextStart_ <= position && position < orderCount_) {
    // Not started yet (nothing after it runs either): the first decoder always
    // runs, on a thread a queue ahead of the caller.
    nextStart_ = position + 1;
    current_ = Launch(position, true, 0);
    MutexLock lock(shared_.mutex);
    shared_.current = current_;
  }
  if (current_) {
    current_->Feed();
  } else {
    // Decoded in place (small, or it could not be started on a thread).
    if (position < orderCount_) inPlaceDictionary_ = FolderDictionaries(streams_.folders[folder]);
    if (nextStart_ <= position) nextStart_ = position + 1;
  }
  return current_;
}

// The folders ahead whose decoders still run (calling thread).
uint32_t DecodeAhead::DecodingAhead() const {
  uint32_t decoding = 0;
  for (uint32_t i = 0; i < runningCount_; i++) {
    if (!running_[i]->Reaped()) decoding++;
  }
  return decoding;
}

// Frees the decoders that have finished their folders: a folder ahead that
// decoded all of it keeps only its queued output, and its place goes to the
// next folder of the order.
void DecodeAhead::Reap() {
  if (current_) current_->ReapIfFinished();
  for (uint32_t i = 0; i < runningCount_; i++) running_[i]->ReapIfFinished();
  MutexLock lock(shared_.mutex);
  shared_.ahead = DecodingAhead();
}

uint64_t DecodeAhead::RunningDictionaries() const {
  uint64_t total = current_ ? current_->Dictionaries() : inPlaceDictionary_;
  for (uint32_t i = 0; i < runningCount_; i++) total += running_[i]->Dictionaries();
  return total;
}

// The next folders of the order, while there is a free slot, their
// dictionaries fit the budget and their rings leave the current folder's
// queue room within the limit. A folder that cannot be started on a thread is
// decoded in place when its turn comes.
void DecodeAhead::StartMore() {
  if (!taking_ || shared_.limit == 0) return;
  Reap();
  // The folder being read takes a place while it is decoded (in place, or on
  // its thread); once its thread is done, the caller only drains its queue.
  const uint32_t reading = current_ && current_->Reaped() ? 0 : 1;
  while (nextStart_ < orderCount_ && reading + DecodingAhead() < ahead_.folders && runningCount_ < kMaxFolders) {
    uint32_t folder = order_[nextStart_];
    const FolderInfo& info = streams_.folders[folder];
    if (info.unpackSizes[info.mainOutStream] < kMinFolderSize) {
      nextStart_++;
      continue;
    }
    if (RunningDictionaries() + FolderDictionaries(info) > ahead_.budget) return;
    // Its rings are held from the check on, so that the folders ahead cannot
    // fill the room meanwhile.
    uint64_t rings = RingBytes(streams_, folder);
    {
      MutexLock lock(shared_.mutex);
      if (shared_.held + rings + ReserveLocked() > shared_.limit) return;
      shared_.Hold(rings);
    }
    AheadFolder* started = Launch(nextStart_, false, rings);
    nextStart_++;
    if (!started) continue;
    MutexLock lock(shared_.mutex);
    running_[runningCount_++] = started;
    shared_.ahead = DecodingAhead();
  }
  uint32_t threads = DecodingAhead() + (current_ && !current_->Reaped() ? 1 : 0);
  if (threads > peakThreads_) peakThreads_ = threads;
}

void DecodeAhead::Feed() {
  if (current_) current_->Feed();
  for (uint32_t i = 0; i < runningCount_; i++) running_[i]->Feed();
  StartMore();
}

bool DecodeAhead::NeedsFeedLocked() const {
  if (current_ && current_->NeedsFeed()) return true;
  for (uint32_t i = 0; i < runningCount_; i++) {
    if (running_[i]->NeedsFeed()) return true;
  }
  return false;
}

// What the folder being read may still queue; when it is decoded in place (or
// not known yet), the room the next one may take once it is read.
uint64_t DecodeAhead::ReserveLocked() const {
  return shared_.current ? shared_.current->RoomLocked() : kCurrentQueue;
}

uint64_t DecodeAhead::PeakHeld() {
  MutexLock lock(shared_.mutex);
  return shared_.peakHeld;
}
