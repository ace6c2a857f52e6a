/*
 * Implements the mutex, condition variable, thread and system queries over pthreads. Each object
 * builds its pthread type by placement new in its own native_ bytes, and later calls cast those
 * bytes back. A new thread enters through ThreadEntry::Entry, which calls Thread::Run and so the
 * body given to Start; Join then waits for it and allows another Start.
 */
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "base/Threads.h"

// The header reserves plain bytes so as not to include pthread.h; a platform whose types outgrow
// them must fail to build here.
static_assert(sizeof(pthread_mutex_t) <= 64, "mutex storage");
static_assert(sizeof(pthread_cond_t) <= 64, "condition storage");
static_assert(sizeof(pthread_t) <= 16, "thread storage");

namespace {
pthread_mutex_t* NativeMutex(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }
pthread_cond_t* NativeCond(unsigned char* storage) { return reinterpret_cast<pthread_cond_t*>(storage); }
}  // namespace

Mutex::Mutex() { pthread_mutex_init(new (native_) pthread_mutex_t, nullptr); }
Mutex::~Mutex() { pthread_mutex_destroy(NativeMutex(native_)); }
void Mutex::Lock() { pthread_mutex_lock(NativeMutex(native_)); }
void Mutex::Unlock() { pthread_mutex_unlock(NativeMutex(native_)); }

CondVar::CondVar() { pthread_cond_init(new (native_) pthread_cond_t, nullptr); }
CondVar::~CondVar() { pthread_cond_destroy(NativeCond(native_)); }
// pthread_cond_wait may return without a wake, so callers test their condition again in a loop.
void CondVar::Wait(Mutex& mutex) { pthread_cond_wait(NativeCond(native_), NativeMutex(mutex.native_)); }
void CondVar::WakeAll() { pthread_cond_broadcast(NativeCond(native_)); }

struct ThreadEntry {
  static void* Entry(void* self) {
    Thread::Run(static_cast<Thread*>(self));
    return nullptr;
  }
};

bool Thread::Start(Body body, void* context) {
  if (started_) return false;
  // Set before pthread_create, since the new thread may read both at once through this.
  body_ = body;
  context_ = context;
  pthread_t* thread = new (native_) pthread_t;
  started_ = pthread_create(thread, nullptr, &ThreadEntry::Entry, this) == 0;
  return started_;
}

void Thread::Join() {
  if (!started_) return;
  pthread_join(*reinterpret_cast<pthread_t*>(native_), nullptr);
  // Makes a second Join, such as the destructor's, do nothing: a pthread_t may be joined only
  // once.
  started_ = false;
}

// The affinity mask, not the machine: a process started under taskset, in a
// container's cpuset or by a scheduler that gave it a few cores must not run
// more decoders than it has processors, or they only take turns.
uint32_t ProcessorCount() {
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  uint32_t count = online > 0 ? static_cast<uint32_t>(online) : 1;
#ifdef CPU_COUNT
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof(mask), &mask) == 0) {
    int allowed = CPU_COUNT(&mask);
    // With 16 processors online and a mask of 4 the result is 4; if the mask can't be read, the
    // online count stands.
    if (allowed > 0 && static_cast<uint32_t>(allowed) < count) count = static_cast<uint32_t>(allowed);
  }
#endif
  return count;
}

uint64_t AvailablePhysicalMemory() {
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for a value it can't tell, which becomes the 0 for unknown.
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

uint64_t MonotonicMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}
