#pragma once
// Thin owners of the thread and event handles the extraction engine and the
// progress dialog share. Each operation returns 0 on success, else the system's
// last-error code, or 1 when that code is 0. Closing an absent handle succeeds;
// a closed handle becomes absent.
#include <windows.h>
#include <cstdint>

uint32_t LastErrorResult();

class EventHandle {
 public:
  EventHandle() : handle_(nullptr) {}
  ~EventHandle() { Close(); }
  EventHandle(const EventHandle&) = delete;
  EventHandle& operator=(const EventHandle&) = delete;

  // Unsignalled, unnamed; manual-reset or auto-reset.
  uint32_t Create(bool manualReset);
  uint32_t Set();
  uint32_t Reset();
  uint32_t Wait();  // without a time limit
  uint32_t Close();
  bool IsCreated() const { return handle_ != nullptr; }
  HANDLE UnsafeGet() const { return handle_; }

 private:
  HANDLE handle_;
};

class ThreadHandle {
 public:
  typedef unsigned(__stdcall* Entry)(void* argument);
  ThreadHandle() : handle_(nullptr) {}
  ~ThreadHandle() { Close(); }
  ThreadHandle(const ThreadHandle&) = delete;
  ThreadHandle& operator=(const ThreadHandle&) = delete;

  // Started through the runtime library (so its per-thread state exists), default
  // stack size, running at once.
  uint32_t Start(Entry entry, void* argument);
  uint32_t Wait();  // until the thread has ended
  uint32_t Close();
  bool IsStarted() const { return handle_ != nullptr; }
  HANDLE UnsafeGet() const { return handle_; }

 private:
  HANDLE handle_;
};

class CriticalSection {
 public:
  CriticalSection() { InitializeCriticalSection(&section_); }
  ~CriticalSection() { DeleteCriticalSection(&section_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Enter() { EnterCriticalSection(&section_); }
  void Leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

class ScopedLock {
 public:
  explicit ScopedLock(CriticalSection& section) : section_(section) { section_.Enter(); }
  ~ScopedLock() { section_.Leave(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  CriticalSection& section_;
};
