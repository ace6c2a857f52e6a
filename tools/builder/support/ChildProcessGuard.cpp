#include "tools/builder/support/ChildProcessGuard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#endif

namespace builder {

namespace {

// The registry lives until the process ends, never destroyed: the signal
// thread may still clean up while the main thread returns from main and the
// statics' destructors run.
std::mutex& ChildrenLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
// Held while a helper program is being started, apart from ChildrenLock so
// that a start in progress holds up only other starts and the interrupt's
// clean-up; taken before ChildrenLock, never after it.
std::mutex& StartingLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::vector<intptr_t>& Children() {
  static std::vector<intptr_t>* children = new std::vector<intptr_t>;
  return *children;
}
// Set once an interrupt's clean-up has begun; the process ends with it.
std::atomic<bool> gInterrupted{false};

// A thread whose helper program the clean-up ended waits here for the
// clean-up to end the process, rather than go on to report the helper's
// failure and exit with its own code before the signal's.
void WaitForTheEndIfInterrupted() {
  while (gInterrupted.load()) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

void EndRegisteredChildren() {
  gInterrupted = true;
  std::lock_guard<std::mutex> waitForStart(StartingLock());
  std::lock_guard<std::mutex> hold(ChildrenLock());
  for (intptr_t process : Children()) {
#ifdef _WIN32
    HANDLE handle = reinterpret_cast<HANDLE>(process);
    TerminateProcess(handle, 0xC000013A);
    WaitForSingleObject(handle, 10000);
#else
    pid_t pid = static_cast<pid_t>(process);
    // It leads a session of its own (see RunProgramLimited): its group goes too.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    // Waits without reaping: the thread that started it reaps it.
    siginfo_t info;
    while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
#endif
  }
}

ChildProcessGuard::ChildProcessGuard() : starting_(StartingLock()) {}

ChildProcessGuard::~ChildProcessGuard() { Finished(); }

void ChildProcessGuard::Started(intptr_t process) {
  {
    std::lock_guard<std::mutex> hold(ChildrenLock());
    process_ = process;
    registered_ = true;
    Children().push_back(process);
  }
  starting_.unlock();
}

void ChildProcessGuard::Finished() {
  if (starting_.owns_lock()) starting_.unlock();
  if (!registered_) return;
  {
    std::lock_guard<std::mutex> hold(ChildrenLock());
    auto it = std::find(Children().begin(), Children().end(), process_);
    if (it != Children().end()) Children().erase(it);
    registered_ = false;
  }
  WaitForTheEndIfInterrupted();
}

}  // namespace builder
