// The compiler's exception runtime (libstdc++'s emergency allocation pool and
// libgcc's emulated thread-locals for the per-thread exception state) is built
// for POSIX threads and calls eight pthread functions. Linking the POSIX thread
// library for them alone adds about 26 KB to the stub, so the stub defines them
// here over Win32 primitives; the linker then takes these and never pulls the
// library in. Only the stub links this file.
//
// The locks guard a few instructions each (pool bookkeeping, creating one
// thread-local block), so a lock that yields while it spins is enough. A
// mutex value of -1 is the static initializer of the thread library's headers.
#include <windows.h>

#include <cstdint>

namespace {

const intptr_t kUnlocked = 0;
const intptr_t kLocked = 1;

void Pause() { SwitchToThread(); }

}  // namespace

extern "C" {

int pthread_mutex_init(intptr_t* mutex, const void* /*attributes*/) {
  *mutex = kUnlocked;
  return 0;
}

int pthread_mutex_destroy(intptr_t* /*mutex*/) { return 0; }

int pthread_mutex_lock(intptr_t* mutex) {
  for (;;) {
    intptr_t seen = *static_cast<volatile intptr_t*>(mutex);
    if (seen != kLocked && InterlockedCompareExchange64(reinterpret_cast<volatile LONG64*>(mutex), kLocked, seen) == seen) {
      return 0;
    }
    Pause();
  }
}

int pthread_mutex_unlock(intptr_t* mutex) {
  InterlockedExchange64(reinterpret_cast<volatile LONG64*>(mutex), kUnlocked);
  return 0;
}

// 0: not run; 1: running on some thread; 2: done.
int pthread_once(long* once, void (*function)(void)) {
  volatile LONG* state = reinterpret_cast<volatile LONG*>(once);
  if (*state == 2) return 0;
  if (InterlockedCompareExchange(state, 1, 0) == 0) {
    function();
    InterlockedExchange(state, 2);
    return 0;
  }
  while (*state != 2) Pause();
  return 0;
}

// The destructor is not run at thread exit: the stub's threads end with the
// process or hold no exception state when they end.
int pthread_key_create(unsigned* key, void (*/*destructor*/)(void*)) {
  DWORD index = TlsAlloc();
  if (index == TLS_OUT_OF_INDEXES) return 11;  // EAGAIN
  *key = index;
  return 0;
}

// TlsGetValue clears the thread's last error; the exception runtime may run
// between a failed call and the code that reads its error.
void* pthread_getspecific(unsigned key) {
  DWORD lastError = GetLastError();
  void* value = TlsGetValue(key);
  SetLastError(lastError);
  return value;
}

int pthread_setspecific(unsigned key, const void* value) {
  return TlsSetValue(key, const_cast<void*>(value)) ? 0 : 22;  // EINVAL
}

}  // extern "C"
