#include "extraction/WriterPool.h"

#include <cstring>
#include <new>

#include "base/Owned.h"

namespace {

// A seek's origin (0, 1, 2) is added to kOpSeek.
enum OpKind : uint32_t { kOpWrite, kOpSetSize, kOpSeek };

// The case rules the file system compares names by are not all known here:
// ASCII letters fold, and every other unit above 0x7F counts as one, so two
// names that might be the same file always meet.
uint64_t FoldUnit(WChar unit) {
  if (unit >= 'a' && unit <= 'z') return unit - 0x20;
  if (unit >= 0x80) return 0x80;
  return unit;
}

const uint64_t kFnvBasis = 14695981039346656037ull;
const uint64_t kFnvPrime = 1099511628211ull;

uint32_t ExactSlot(uint64_t hash, uint32_t slots) { return static_cast<uint32_t>(hash) & (slots - 1); }
uint32_t BelowSlot(uint64_t hash, uint32_t slots) {
  return static_cast<uint32_t>((hash * 0x9E3779B97F4A7C15ull) >> 40) & (slots - 1);
}

// What an operation charges the budget beyond its data: many empty files are
// bounded too.
const uint64_t kItemCharge = 256;

}  // namespace

// One operation of a handed item, its data behind it.
struct PoolOp {
  PoolOp* next;
  uint32_t kind;
  uint32_t size;
  uint64_t value;
  uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

struct PoolJob {
  uint32_t ordinal = 0;
  PathKey key;
  Owned<PoolFile> file;  // freed with the job
  PoolJob* next = nullptr;
  // Only the extraction thread's: where the item is written, decided at its
  // first operation; written there (not queued), and failed there.
  bool placed = false;
  bool direct = false;
  bool opened = false;
  bool failed = false;
  // Guarded by the pool's mutex.
  PoolOp* first = nullptr;
  PoolOp* last = nullptr;
  bool ended = false;
  bool finished = false;
  bool withAttributes = false;
};

PathKey PathKey::Of(const OwnedList<WideString>& components) {
  PathKey key;
  uint64_t hash = kFnvBasis;
  for (uint32_t c = 0; c < components.Size(); ++c) {
    if (c == kMaxDepth) {
      key.barrier_ = true;
      break;
    }
    const WideString& name = components[c];
    // Windows drops trailing dots and blanks from a name.
    uint32_t length = name.Length();
    while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ')) --length;
    if (c > 0) hash = (hash ^ '\\') * kFnvPrime;
    for (uint32_t i = 0; i < length; ++i) {
      if (name[i] == '~') key.barrier_ = true;
      hash = (hash ^ FoldUnit(name[i])) * kFnvPrime;
    }
    key.prefix_[key.depth_++] = hash;
  }
  return key;
}

uint32_t WritersFor(uint32_t processors) {
  // Measured under Wine on 10,000 small files (docs/performance.md, "Items
  // written on several threads"): the writers mostly wait for the Wine server,
  // so more writers than processors pay until about four; on one processor
  // the hand-offs cost more than the overlap gains and the items are written
  // where they are decoded.
  if (processors <= 1) return 0;
  uint32_t writers = 2 * processors;
  return writers < 4 ? writers : 4;
}

WriterPool::~WriterPool() { StopAndJoin(); }

uint32_t WriterPool::Start(uint32_t writers, uint64_t budget, PoolGate* gate) {
  wanted_ = writers > kMaxWriters ? kMaxWriters : writers;
  budget_ = budget;
  gate_ = gate;
  return wanted_;
}

bool WriterPool::EnsureWriters() {
  // Started with the first item queued for them: a run whose files all go
  // the direct way (one large file) pays for no thread.
  if (started_ == 0) {
    for (uint32_t i = 0; i < wanted_; ++i) {
      if (!threads_[i].Start(&WriterPool::WriterMain, this)) break;
      started_ = i + 1;
    }
  }
  return started_ > 0;
}

void WriterPool::WriterMain(void* self) { static_cast<WriterPool*>(self)->RunWriter(); }

int32_t WriterPool::FailureCode() {
  if (wanted_ == 0) return 0;
  MutexLock hold(mutex_);
  return first_.any ? first_.code : 0;
}

bool WriterPool::Conflicts(const PathKey& key) {
  if (inFlight_ == 0) return false;
  if (key.Barrier() || barriers_ > 0) return true;
  uint32_t depth = key.Depth();
  if (depth == 0) return false;
  uint64_t whole = key.Prefix(depth - 1);
  if (below_[BelowSlot(whole, kSlots)] != 0) return true;
  for (uint32_t i = 0; i < depth; ++i)
    if (exact_[ExactSlot(key.Prefix(i), kSlots)] != 0) return true;
  return false;
}

void WriterPool::Count(const PathKey& key, int delta) {
  inFlight_ += delta;
  if (key.Barrier()) {
    barriers_ += delta;
    return;
  }
  uint32_t depth = key.Depth();
  if (depth == 0) return;
  exact_[ExactSlot(key.Prefix(depth - 1), kSlots)] += delta;
  for (uint32_t i = 0; i + 1 < depth; ++i) below_[BelowSlot(key.Prefix(i), kSlots)] += delta;
}

void WriterPool::WaitForPath(const PathKey& key) {
  if (wanted_ == 0) return;
  MutexLock hold(mutex_);
  while (Conflicts(key)) changed_.Wait(mutex_);
}

void WriterPool::NoteFailure(uint32_t ordinal, int32_t code, uint32_t text) {
  if (first_.any && first_.ordinal <= ordinal) return;
  first_.any = true;
  first_.ordinal = ordinal;
  first_.code = code;
  first_.text = text;
}

bool WriterPool::Skipped(const PoolJob* job) { return stopped_ || (first_.any && job->ordinal > first_.ordinal); }

PoolAnswer WriterPool::Hand(uint32_t ordinal, const PathKey& key, PoolFile* file, PoolJob** jobOut) {
  PoolAnswer answer;
  PoolJob* job = new PoolJob();
  job->ordinal = ordinal;
  job->key = key;
  job->file.Reset(file);
  *jobOut = nullptr;
  if (wanted_ == 0) {
    answer.code = file->Open(&answer.text);
    if (answer.code != 0) {
      delete job;
      return answer;
    }
    *jobOut = job;
    return answer;
  }
  MutexLock hold(mutex_);
  // The extraction thread stops at the next call after a failure anyway; an
  // item handed after it would never start.
  if (first_.any) {
    answer.code = first_.code;
    answer.text = first_.text;
    delete job;
    return answer;
  }
  while (inFlight_ > 0 && bytes_ + kItemCharge > budget_) changed_.Wait(mutex_);
  Count(key, 1);
  bytes_ += kItemCharge;
  if (bytes_ > peakBytes_) peakBytes_ = bytes_;
  *jobOut = job;
  return answer;
}

int32_t WriterPool::Place(PoolJob* job, uint64_t declared) {
  job->placed = true;
  if (declared <= budget_ && EnsureWriters()) {
    MutexLock hold(mutex_);
    if (tail_)
      tail_->next = job;
    else
      head_ = job;
    tail_ = job;
    changed_.WakeAll();
    return 0;
  }
  // A file larger than the budget would keep the extraction thread waiting
  // for its writer at every chunk, and take the copy on top: it is written
  // here, from the library's own buffers, as without writers (and so is
  // every file when no writer could be started).
  job->direct = true;
  {
    MutexLock hold(mutex_);
    if (first_.any) {
      job->failed = true;
      return first_.code;
    }
  }
  uint32_t text = 0;
  int32_t code = job->file->Open(&text);
  job->opened = code == 0;
  return Failed(job, code, text);
}

int32_t WriterPool::Failed(PoolJob* job, int32_t code, uint32_t text) {
  if (code == 0) return 0;
  job->failed = true;
  MutexLock hold(mutex_);
  NoteFailure(job->ordinal, code, text);
  changed_.WakeAll();
  return code;
}

int32_t WriterPool::Direct(PoolJob* job, uint32_t kind, const void* data, uint32_t size, uint64_t value) {
  if (job->failed) return FailureCode();
  // A writer's failure of an earlier item stops this one too.
  int32_t earlier = FailureCode();
  if (earlier != 0) return earlier;
  int32_t code;
  if (kind == kOpWrite)
    code = job->file->Write(static_cast<const uint8_t*>(data), size);
  else if (kind == kOpSetSize)
    code = job->file->SetSize(value);
  else
    code = job->file->Seek(static_cast<int64_t>(value), kind - kOpSeek);
  return Failed(job, code, 0);
}

int32_t WriterPool::Queue(PoolJob* job, uint32_t kind, const void* data, uint32_t size, uint64_t value) {
  if (!job->placed) {
    // The library sets the size before the first byte; without that, the
    // first write tells.
    int32_t code = Place(job, kind == kOpSetSize ? value : size);
    if (code != 0) return code;
  }
  if (job->direct) return Direct(job, kind, data, size, value);
  PoolOp* op = static_cast<PoolOp*>(::operator new(sizeof(PoolOp) + size));
  op->next = nullptr;
  op->kind = kind;
  op->size = size;
  op->value = value;
  if (size) memcpy(op->Data(), data, size);
  MutexLock hold(mutex_);
  // Room for the data first: the extraction thread runs only as far ahead of
  // the writers as the budget allows.
  while (!first_.any && !stopped_ && bytes_ > kItemCharge && bytes_ + size > budget_) changed_.Wait(mutex_);
  if (first_.any || stopped_) {
    ::operator delete(op);
    return first_.any ? first_.code : 0;
  }
  bytes_ += size;
  if (bytes_ > peakBytes_) peakBytes_ = bytes_;
  if (job->last)
    job->last->next = op;
  else
    job->first = op;
  job->last = op;
  changed_.WakeAll();
  return 0;
}

int32_t WriterPool::Write(PoolJob* job, const void* data, uint32_t size) {
  if (wanted_ == 0) return job->file->Write(static_cast<const uint8_t*>(data), size);
  if (size == 0) return FailureCode();
  return Queue(job, kOpWrite, data, size, 0);
}

int32_t WriterPool::SetSize(PoolJob* job, uint64_t size) {
  if (wanted_ == 0) return job->file->SetSize(size);
  return Queue(job, kOpSetSize, nullptr, 0, size);
}

int32_t WriterPool::Seek(PoolJob* job, int64_t offset, uint32_t origin) {
  if (wanted_ == 0) return job->file->Seek(offset, origin);
  return Queue(job, kOpSeek + origin, nullptr, 0, static_cast<uint64_t>(offset));
}

int32_t WriterPool::End(PoolJob* job, bool finished, bool withAttributes) {
  if (wanted_ == 0) {
    int32_t code = 0;
    if (finished)
      code = job->file->Finish(withAttributes);
    else
      job->file->Drop();
    delete job;
    return code;
  }
  if (!job->placed) Place(job, 0);
  if (job->direct) return EndFile(job, job->opened, finished && !job->failed, withAttributes);
  MutexLock hold(mutex_);
  job->ended = true;
  job->finished = finished;
  job->withAttributes = withAttributes;
  changed_.WakeAll();
  return first_.any ? first_.code : 0;
}

void WriterPool::RunWriter() {
  for (;;) {
    PoolJob* job = nullptr;
    {
      MutexLock hold(mutex_);
      while (!head_ && !closing_) changed_.Wait(mutex_);
      if (!head_) return;
      job = head_;
      head_ = job->next;
      if (!head_) tail_ = nullptr;
    }
    RunJob(job);
  }
}

void WriterPool::RunJob(PoolJob* job) {
  bool skip;
  {
    MutexLock hold(mutex_);
    skip = Skipped(job);
  }
  // The gate waits while the user is asked about Cancel, outside the lock.
  int32_t stop = skip ? 0 : gate_ ? gate_->MayStart() : 0;
  bool opened = false;
  uint32_t text = 0;
  int32_t code = 0;
  if (!skip && stop == 0) {
    code = job->file->Open(&text);
    opened = code == 0;
  }
  {
    MutexLock hold(mutex_);
    if (stop != 0) {
      stopped_ = true;
      NoteFailure(job->ordinal, stop, 0);
    }
    if (code != 0) NoteFailure(job->ordinal, code, text);
    changed_.WakeAll();
  }
  bool failed = !opened;
  for (;;) {
    PoolOp* ops = nullptr;
    bool ended = false;
    {
      MutexLock hold(mutex_);
      while (!job->first && !job->ended && !abandoned_) changed_.Wait(mutex_);
      ops = job->first;
      job->first = job->last = nullptr;
      ended = job->ended || abandoned_;
    }
    uint64_t freed = 0;
    while (ops) {
      PoolOp* op = ops;
      ops = op->next;
      if (!failed) {
        if (op->kind == kOpWrite)
          code = job->file->Write(op->Data(), op->size);
        else if (op->kind == kOpSetSize)
          code = job->file->SetSize(op->value);
        else
          code = job->file->Seek(static_cast<int64_t>(op->value), op->kind - kOpSeek);
        if (code != 0) {
          failed = true;
          MutexLock hold(mutex_);
          NoteFailure(job->ordinal, code, 0);
        }
      }
      freed += op->kind == kOpWrite ? op->size : 0;
      ::operator delete(op);
    }
    {
      MutexLock hold(mutex_);
      bytes_ -= freed;
      if (freed) changed_.WakeAll();
      if (ended && !job->first) break;
    }
  }
  bool finished;
  bool withAttributes;
  {
    MutexLock hold(mutex_);
    finished = job->finished;
    withAttributes = job->withAttributes;
  }
  EndFile(job, opened, finished && !failed, withAttributes);
}

int32_t WriterPool::EndFile(PoolJob* job, bool opened, bool finish, bool withAttributes) {
  int32_t code = 0;
  if (opened) {
    if (finish)
      code = job->file->Finish(withAttributes);
    else
      job->file->Drop();
  }
  job->file.Reset();  // closed outside the lock
  MutexLock hold(mutex_);
  if (code != 0) NoteFailure(job->ordinal, code, 0);
  bytes_ -= kItemCharge;
  Count(job->key, -1);
  delete job;
  changed_.WakeAll();
  return code != 0 ? code : first_.any ? first_.code : 0;
}

PoolFailure WriterPool::Drain() {
  PoolFailure failure;
  if (wanted_ == 0) return failure;
  {
    MutexLock hold(mutex_);
    closing_ = true;
    changed_.WakeAll();
  }
  for (uint32_t i = 0; i < started_; ++i) threads_[i].Join();
  started_ = 0;
  wanted_ = 0;
  MutexLock hold(mutex_);
  failure = first_;
  return failure;
}

uint64_t WriterPool::PeakBytes() {
  MutexLock hold(mutex_);
  return peakBytes_;
}

void WriterPool::StopAndJoin() {
  if (wanted_ == 0) return;
  {
    MutexLock hold(mutex_);
    stopped_ = true;
    abandoned_ = true;
    // An item the extraction thread never ended (it was left by an exception)
    // ends abandoned, so that its writer does not wait for data for ever.
    changed_.WakeAll();
  }
  Drain();
}
