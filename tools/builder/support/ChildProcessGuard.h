#pragma once
// A helper program the build waits for (the signing tool) may be writing one of
// the build's files, so an interrupt ends it, and waits until it has ended,
// before the files are removed (support/InterruptCleanup.h).
#include <cstdint>
#include <mutex>

namespace builder {

// Registers a helper program while it runs. Construct the guard before
// starting the program and call Started right after: an interrupt in between
// waits for Started, so it never misses the program.
class ChildProcessGuard {
 public:
  ChildProcessGuard();
  ~ChildProcessGuard();
  ChildProcessGuard(const ChildProcessGuard&) = delete;
  ChildProcessGuard& operator=(const ChildProcessGuard&) = delete;

  // process: a pid, on Windows a process handle. Not called when the start failed.
  void Started(intptr_t process);
  // The program has ended and is no longer to be ended. Call it before the pid
  // is reaped (or the handle closed), so that an interrupt never ends another
  // process by a reused id.
  void Finished();

 private:
  std::unique_lock<std::mutex> starting_;
  intptr_t process_ = 0;
  bool registered_ = false;
};

// The interrupt's clean-up: ends every registered helper program and waits
// until it has ended. From then on a guard's Finished never returns: the
// clean-up ends the process.
void EndRegisteredChildren();

}  // namespace builder
