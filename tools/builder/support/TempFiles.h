#pragma once
// The build's temporary files (the archive, the installer before its rename, a
// signed copy, the archive writer's scratch files beside them) are removed on
// every way out: by their owners on a normal return or a failure, and by
// RemoveRegisteredTempFiles when the build is interrupted (Ctrl-C, SIGTERM,
// SIGHUP; on Windows Ctrl-C, Ctrl-Break and closing the console).
#include <cstdint>
#include <filesystem>
#include <mutex>

namespace builder {

// Registers path while it lives: an interrupt removes it and every file beside
// it whose name starts with its name and a dot (scratch files named after it). The
// destructor removes them too, unless Keep() was called.
class TempFileGuard {
 public:
  explicit TempFileGuard(const std::filesystem::path& path);
  ~TempFileGuard();
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The file has been renamed into place (or is gone): nothing left to remove.
  void Keep();

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

// A helper program the build waits for (the signing tool), which may be writing
// one of the build's files. An interrupt ends it, and waits until it has ended,
// before it removes the files. Construct the guard before starting the program
// and call Started right after: an interrupt in between waits for Started, so
// it never misses the program.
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

// Called first by an interrupt's clean-up, on the clean-up's thread: ends what
// the console shows (a progress bar's open line). Null: nothing.
void SetInterruptNotice(void (*notice)());

// Installs the interrupt clean-up; called once at start-up. An interrupted
// build removes its temporary files and then ends as the signal (or Ctrl-C)
// would have ended it. False when the system refused (no pipe, no handler).
bool InstallInterruptCleanup();

#ifndef _WIN32
// The signal number the handler wrote into the pipe fd; -1 when the pipe fails
// or is closed.
int ReadSignalByte(int fd);
#endif

}  // namespace builder
