#include <windows.h>
#include <process.h>

#include <new>

#include "base/Threads.h"

// SRW locks and condition variables need no clean-up and cannot fail to
// initialise.
static_assert(sizeof(SRWLOCK) <= 64, "mutex storage");
static_assert(sizeof(CONDITION_VARIABLE) <= 64, "condition storage");
static_assert(sizeof(HANDLE) <= 16, "thread storage");

namespace {
SRWLOCK* NativeLock(unsigned char* storage) { return reinterpret_cast<SRWLOCK*>(storage); }
CONDITION_VARIABLE* NativeCond(unsigned char* storage) { return reinterpret_cast<CONDITION_VARIABLE*>(storage); }
}  // namespace

Mutex::Mutex() { InitializeSRWLock(new (native_) SRWLOCK); }
Mutex::~Mutex() {}
void Mutex::Lock() { AcquireSRWLockExclusive(NativeLock(native_)); }
void Mutex::Unlock() { ReleaseSRWLockExclusive(NativeLock(native_)); }

CondVar::CondVar() { InitializeConditionVariable(new (native_) CONDITION_VARIABLE); }
CondVar::~CondVar() {}
void CondVar::Wait(Mutex& mutex) {
  SleepConditionVariableSRW(NativeCond(native_), NativeLock(mutex.native_), INFINITE, 0);
}
void CondVar::WakeAll() { WakeAllConditionVariable(NativeCond(native_)); }

struct ThreadEntry {
  static unsigned __stdcall Entry(void* self) {
    Thread::Run(static_cast<Thread*>(self));
    return 0;
  }
};

bool Thread::Start(Body body, void* context) {
  if (started_) return false;
  body_ = body;
  context_ = context;
  // Through the runtime library, so that its per-thread state exists for the
  // body (liblzma and the decoders allocate with malloc).
  uintptr_t handle = _beginthreadex(nullptr, 0, &ThreadEntry::Entry, this, 0, nullptr);
  *new (native_) HANDLE = reinterpret_cast<HANDLE>(handle);
  started_ = handle != 0;
  return started_;
}

void Thread::Join() {
  if (!started_) return;
  HANDLE handle = *reinterpret_cast<HANDLE*>(native_);
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
  started_ = false;
}

// The processors of the process's affinity when it was given fewer than the
// system has (a job, "start /affinity", a parent's mask); otherwise every
// active processor, in all groups: a process whose threads span groups gets
// no masks back, and one that is not restricted reports its group's mask only.
uint32_t ProcessorCount() {
  DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (count == 0) count = 1;
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0 && process != system) {
    DWORD allowed = 0;
    for (DWORD_PTR bits = process; bits != 0; bits &= bits - 1) ++allowed;
    if (allowed < count) count = allowed;
  }
  return count;
}

uint64_t AvailablePhysicalMemory() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullAvailPhys;
}

// The frequency is asked every time: a function-local static would pull the
// runtime's thread-safe initialisation (and with it its locks) into the stub.
uint64_t MonotonicMicroseconds() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  uint64_t ticks = static_cast<uint64_t>(now.QuadPart), perSecond = static_cast<uint64_t>(frequency.QuadPart);
  return ticks / perSecond * 1000000u + ticks % perSecond * 1000000u / perSecond;
}
