// Several threads throw and catch at the same time (each thread's exception
// state lives in an emulated thread-local made under pthread_once and a
// mutex; the allocation pool takes its mutex), nested exceptions are rethrown,
// and a failed allocation arrives as std::bad_alloc. Exit code 0 on success.
#include <windows.h>

#include <cstdio>
#include <new>
#include <stdexcept>

namespace {

const int kThreads = 6;
const int kRounds = 20000;
volatile LONG failures = 0;
char* volatile kept = nullptr;

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  InterlockedIncrement(&failures);
}

DWORD WINAPI Worker(void* parameter) {
  int id = static_cast<int>(reinterpret_cast<intptr_t>(parameter));
  for (int i = 0; i < kRounds; ++i) {
    try {
      try {
        throw std::runtime_error("inner");
      } catch (const std::runtime_error&) {
        throw id * kRounds + i;  // thrown while another exception is being handled
      }
    } catch (int value) {
      if (value != id * kRounds + i) Fail("wrong exception value");
    } catch (...) {
      Fail("wrong exception type");
    }
  }
  return 0;
}

}  // namespace

int wmain() {
  HANDLE threads[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    threads[t] = CreateThread(nullptr, 0, Worker, reinterpret_cast<void*>(static_cast<intptr_t>(t)), 0, nullptr);
    if (!threads[t]) return 2;
  }
  WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
  for (HANDLE h : threads) CloseHandle(h);
  bool gotBadAlloc = false;
  try {
    volatile size_t huge = static_cast<size_t>(1) << 62;
    kept = new char[huge];  // kept in a global so the allocation cannot be left out
  } catch (const std::bad_alloc&) {
    gotBadAlloc = true;
  }
  if (!gotBadAlloc) Fail("no bad_alloc");
  if (failures != 0) return 1;
  std::printf("%d threads x %d nested throws: all caught\n", kThreads, kRounds);
  return 0;
}
