#include "tools/builder/support/TempFiles.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "archive/writer/ByteSink.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

std::mutex gLock;
std::vector<fs::path>& Registered() {
  static std::vector<fs::path> paths;
  return paths;
}
std::vector<intptr_t>& Children() {
  static std::vector<intptr_t> children;
  return children;
}

// Under gLock: drops one registration of `value`.
template <typename T>
void ForgetOne(std::vector<T>& list, const T& value) {
  auto it = std::find(list.begin(), list.end(), value);
  if (it != list.end()) list.erase(it);
}

// The file and the files named after it (path + ".part0.call" and the like).
void RemoveWithSiblings(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  fs::path::string_type name = path.filename().native();
  name += fs::path::value_type('.');
  fs::path folder = path.parent_path();
  std::vector<fs::path> siblings;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path::string_type other = it->path().filename().native();
    if (other.compare(0, name.size(), name) == 0) siblings.push_back(it->path());
  }
  for (const fs::path& sibling : siblings) fs::remove(sibling, ec);
}

// Ends every registered helper program and waits until it has ended.
void EndRegisteredChildren() {
  std::lock_guard<std::mutex> hold(gLock);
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

// Removes every registered file (and its name-sharing siblings) now.
void RemoveRegisteredTempFiles() {
  std::lock_guard<std::mutex> hold(gLock);
  for (const fs::path& path : Registered()) RemoveWithSiblings(path);
}

#ifdef _WIN32
BOOL WINAPI OnConsoleControl(DWORD type) {
  // Each handler runs on a thread of its own; the build's files stay open on the
  // main thread, opened with delete sharing, so they vanish as the process ends.
  archive_writer::StopCreatingFiles();
  EndRegisteredChildren();
  RemoveRegisteredTempFiles();
  (void)type;
  ExitProcess(0xC000013A);  // STATUS_CONTROL_C_EXIT, as the default handler would
  return TRUE;
}
#else
int gSignalPipe[2] = {-1, -1};

void OnSignal(int sig) {
  unsigned char byte = static_cast<unsigned char>(sig);
  ssize_t ignored = write(gSignalPipe[1], &byte, 1);
  (void)ignored;
}

// Runs the clean-up outside the signal handler, where file-system calls are
// safe, then ends the process the way the signal would have.
void WaitForSignal() {
  int sig = ReadSignalByte(gSignalPipe[0]);
  // Worker threads go on compressing meanwhile: once no new file can be made,
  // the files removed are all there will be.
  archive_writer::StopCreatingFiles();
  EndRegisteredChildren();
  RemoveRegisteredTempFiles();
  signal(sig, SIG_DFL);
  raise(sig);
  _exit(128 + sig);
}
#endif

}  // namespace

TempFileGuard::TempFileGuard(const fs::path& path) : path_(path) {
  std::lock_guard<std::mutex> hold(gLock);
  Registered().push_back(path_);
}

TempFileGuard::~TempFileGuard() {
  {
    std::lock_guard<std::mutex> hold(gLock);
    ForgetOne(Registered(), path_);
  }
  if (!kept_) RemoveWithSiblings(path_);
}

void TempFileGuard::Keep() { kept_ = true; }

ChildProcessGuard::ChildProcessGuard() : starting_(gLock) {}

ChildProcessGuard::~ChildProcessGuard() { Finished(); }

void ChildProcessGuard::Started(intptr_t process) {
  process_ = process;
  registered_ = true;
  Children().push_back(process);
  starting_.unlock();
}

void ChildProcessGuard::Finished() {
  if (starting_.owns_lock()) starting_.unlock();
  if (!registered_) return;
  std::lock_guard<std::mutex> hold(gLock);
  ForgetOne(Children(), process_);
  registered_ = false;
}

#ifndef _WIN32
int ReadSignalByte(int fd) {
  unsigned char sig = 0;
  while (read(fd, &sig, 1) < 0) {
  }
  return sig;
}
#endif

void InstallInterruptCleanup() {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
  if (pipe(gSignalPipe) != 0) return;
  fcntl(gSignalPipe[0], F_SETFD, FD_CLOEXEC);
  fcntl(gSignalPipe[1], F_SETFD, FD_CLOEXEC);
  std::thread(WaitForSignal).detach();
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
#endif
}

}  // namespace builder
