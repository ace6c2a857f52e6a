#pragma once
// The portable threading pieces of the reader's decode-ahead, the writer pool
// and the tree removal: a mutex, a condition variable and a joinable thread,
// with the lock annotations clang checks (ThreadSafety.h). Implemented over
// pthreads (ThreadsPosix.cpp) and over Win32 (ThreadsWin32.cpp), so the code
// that uses them includes no platform header and also runs natively under the
// race checker. Nothing here allocates or fails except Thread::Start. (Sync.h
// beside it holds the Windows event and thread handles that the extraction
// engine and the progress dialog share.)
#include <cstdint>

#include "base/ThreadSafety.h"

// Processors this process may run on (at least 1).
uint32_t ProcessorCount();
// Physical memory not in use now, in bytes (0 when unknown).
uint64_t AvailablePhysicalMemory();
// A clock that only goes forward, in microseconds from an arbitrary start.
uint64_t MonotonicMicroseconds();

class CAPABILITY("mutex") Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void Lock() ACQUIRE();
  void Unlock() RELEASE();

 private:
  friend class CondVar;
  alignas(16) unsigned char native_[64];
};

class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() RELEASE() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

class CondVar {
 public:
  CondVar();
  ~CondVar();
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;
  // The mutex is held by the caller; released while waiting, held again after.
  void Wait(Mutex& mutex) REQUIRES(mutex);
  void WakeAll();

 private:
  alignas(16) unsigned char native_[64];
};

class Thread {
 public:
  typedef void (*Body)(void* context);
  Thread() : started_(false), body_(nullptr), context_(nullptr) {}
  ~Thread() { Join(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // False when no thread could be started (then nothing runs).
  bool Start(Body body, void* context);
  // Waits for the body to return; nothing when not started.
  void Join();
  bool Started() const { return started_; }

 private:
  static void Run(Thread* self) { self->body_(self->context_); }
  friend struct ThreadEntry;
  bool started_;
  Body body_;
  void* context_;
  alignas(8) unsigned char native_[16];
};
