#pragma once
// The writer pool: the extraction thread hands each file item to a few writer
// threads that create, write, stamp and close it, so that the system's file
// calls of many small files run side by side instead of one after the other.
// Portable (no Windows headers): the file work is behind PoolFile, so the
// ordering rules run natively under the race checker with a fake file.
//
// What is ordered stays ordered:
//  - an item is handed only when nothing in flight has its path, a folder of
//    its path or a path below it (a duplicate, a file over a folder, a marker
//    waits for the earlier item to end);
//  - the first failing item in archive order decides, whatever thread failed
//    first; once one failed, no later item starts, and after a stop (Cancel)
//    none at all;
//  - Drain returns only when every writer has ended.
// With no writer threads every call does the file work at once on the calling
// thread and returns its code, as a one-thread extraction does; so is a file
// larger than the budget, which a writer could not take off that thread.
#include <cstdint>

#include "base/ThreadSafety.h"
#include "base/Threads.h"
#include "base/Strings.h"
#include "base/OwnedList.h"

// One file item's work. Runs on one writer thread (or inline), never two at a
// time. Codes: 0 or a failure code of the caller's kind.
class PoolFile {
 public:
  virtual ~PoolFile() {}
  // Creates the file; on failure also names the error text (caller's ids).
  virtual int32_t Open(uint32_t* text) = 0;
  virtual int32_t Write(const uint8_t* data, uint32_t size) = 0;
  virtual int32_t SetSize(uint64_t size) = 0;
  virtual int32_t Seek(int64_t offset, uint32_t origin) = 0;
  // The item ended well: its time (and attributes) set, the file closed. 0 or
  // the close failure.
  virtual int32_t Finish(bool withAttributes) = 0;
  // The item ended otherwise: the file is closed as it stands.
  virtual void Drop() = 0;
};

// Asked before a writer starts an item: waits while the run is paused; 0 to
// go on, else the stop code (the user's confirmed Cancel).
class PoolGate {
 public:
  virtual ~PoolGate() {}
  virtual int32_t MayStart() = 0;
};

// Where an item's path lies, for the conflict test: a hash of each leading run
// of its components, spelled as the file system compares them (letter case,
// trailing dots and blanks). Hashes only ever make two paths meet that do not
// (a wait too many), never miss two that do; a name that might be a short
// alias ("~") or a path too deep for the key conflicts with everything.
class PathKey {
 public:
  static const uint32_t kMaxDepth = 24;
  static PathKey Of(const OwnedList<WideString>& components);
  uint32_t Depth() const { return depth_; }
  uint64_t Prefix(uint32_t i) const { return prefix_[i]; }  // i < Depth(); the last is the whole path
  bool Barrier() const { return barrier_; }

 private:
  uint64_t prefix_[kMaxDepth] = {};
  uint32_t depth_ = 0;
  bool barrier_ = false;
};

struct PoolFailure {
  bool any = false;
  uint32_t ordinal = 0;  // the item's place in archive order
  int32_t code = 0;
  uint32_t text = 0;  // the PoolFile's text id
};

// What a hand-off or a call on a handed item reports now: 0, or the code (and
// text) the caller returns at once.
struct PoolAnswer {
  int32_t code = 0;
  uint32_t text = 0;
};

struct PoolJob;

class WriterPool {
 public:
  WriterPool() = default;
  ~WriterPool();  // stops and joins whatever still runs
  WriterPool(const WriterPool&) = delete;
  WriterPool& operator=(const WriterPool&) = delete;

  // Up to `writers` threads, started when the first item is queued for them;
  // the data handed and not yet written stays within `budget` bytes (one
  // larger write still passes alone). Returns the count (0: every call works
  // inline).
  uint32_t Start(uint32_t writers, uint64_t budget, PoolGate* gate);

  // The first failure so far (0 when none): no new item may start after it.
  int32_t FailureCode();
  // Waits until nothing in flight conflicts with key.
  void WaitForPath(const PathKey& key);
  // Hands the file of the item at ordinal (the pool owns it from here). Inline
  // it is opened at once and *job is null on failure.
  PoolAnswer Hand(uint32_t ordinal, const PathKey& key, PoolFile* file, PoolJob** job);
  int32_t Write(PoolJob* job, const void* data, uint32_t size);
  int32_t SetSize(PoolJob* job, uint64_t size);
  int32_t Seek(PoolJob* job, int64_t offset, uint32_t origin);
  // The item's data is complete (finished: stamp and close it) or abandoned
  // (finished false: close it as it stands). The job is the pool's after this.
  int32_t End(PoolJob* job, bool finished, bool withAttributes);
  // Waits for every writer to end and returns the first failure in archive
  // order. The pool works inline afterwards.
  PoolFailure Drain();

  // Bytes handed and not yet written: at most the budget (or one write).
  uint64_t PeakBytes();

 private:
  static void WriterMain(void* self);
  // The writer threads run (started now if not yet); false when none could start.
  bool EnsureWriters();
  void RunWriter();
  void RunJob(PoolJob* job);
  // At the item's first operation (declared: the size it is set to, or its
  // first write): queued for the writers, or, larger than the budget, opened
  // and written on the calling thread.
  int32_t Place(PoolJob* job, uint64_t declared);
  int32_t Direct(PoolJob* job, uint32_t kind, const void* data, uint32_t size, uint64_t value);
  // Finishes (or drops) an opened file, then the job leaves the flight: the
  // code of its close, else of the first failure.
  int32_t EndFile(PoolJob* job, bool opened, bool finish, bool withAttributes);
  // Notes a failure of a job written on the calling thread; returns code.
  int32_t Failed(PoolJob* job, int32_t code, uint32_t text);
  // Queues one operation of the job; waits for room in the budget.
  int32_t Queue(PoolJob* job, uint32_t kind, const void* data, uint32_t size, uint64_t value);
  bool Conflicts(const PathKey& key) REQUIRES(mutex_);
  void Count(const PathKey& key, int delta) REQUIRES(mutex_);
  void NoteFailure(uint32_t ordinal, int32_t code, uint32_t text) REQUIRES(mutex_);
  // Not yet started work of a later item than the first failure, or any after a stop.
  bool Skipped(const PoolJob* job) REQUIRES(mutex_);
  void StopAndJoin();

  static const uint32_t kMaxWriters = 16;
  static const uint32_t kSlots = 1u << 14;

  Mutex mutex_;
  CondVar changed_;
  Thread threads_[kMaxWriters];
  // Only the extraction thread's.
  uint32_t wanted_ = 0;
  uint32_t started_ = 0;
  PoolGate* gate_ = nullptr;
  uint64_t budget_ = 0;
  PoolJob* head_ GUARDED_BY(mutex_) = nullptr;  // handed, not yet taken by a writer
  PoolJob* tail_ GUARDED_BY(mutex_) = nullptr;
  uint64_t bytes_ GUARDED_BY(mutex_) = 0;
  uint64_t peakBytes_ GUARDED_BY(mutex_) = 0;
  uint32_t inFlight_ GUARDED_BY(mutex_) = 0;
  uint32_t barriers_ GUARDED_BY(mutex_) = 0;  // barrier items in flight
  // Items in flight by path (exact) and below a folder path (below), counted
  // in slots by hash.
  uint32_t exact_[kSlots] GUARDED_BY(mutex_) = {};
  uint32_t below_[kSlots] GUARDED_BY(mutex_) = {};
  bool closing_ GUARDED_BY(mutex_) = false;
  bool stopped_ GUARDED_BY(mutex_) = false;
  // The extraction thread is gone (an exception): items it never ended end now.
  bool abandoned_ GUARDED_BY(mutex_) = false;
  PoolFailure first_ GUARDED_BY(mutex_);
};

// The writer threads for a process that may run on this many processors.
uint32_t WritersFor(uint32_t processors);
