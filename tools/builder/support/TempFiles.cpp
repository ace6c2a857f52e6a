#include "tools/builder/support/TempFiles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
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

// The registry lives until the process ends, never destroyed: the signal
// thread may still clean up while the main thread returns from main and the
// statics' destructors run.
std::mutex& RegistryLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
// Held while a helper program is being started (ChildProcessGuard), apart from
// the registry's lock so that other threads go on registering files meanwhile;
// taken before the registry's lock, never after it.
std::mutex& StartingLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
// Set once an interrupt's clean-up has begun; the process ends with it.
std::atomic<bool> gInterrupted{false};
std::atomic<void (*)()> gInterruptNotice{nullptr};

void RunInterruptNotice() {
  if (void (*notice)() = gInterruptNotice.load()) notice();
}

// A thread whose helper program the clean-up ended waits here for the
// clean-up to end the process, rather than go on to report the helper's
// failure and exit with its own code before the signal's.
void WaitForTheEndIfInterrupted() {
  while (gInterrupted.load()) std::this_thread::sleep_for(std::chrono::seconds(1));
}

std::vector<fs::path>& Registered() {
  static std::vector<fs::path>* paths = new std::vector<fs::path>;
  return *paths;
}
std::vector<intptr_t>& Children() {
  static std::vector<intptr_t>* children = new std::vector<intptr_t>;
  return *children;
}

// Under the registry lock: drops one registration of `value`.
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
  gInterrupted = true;
  std::lock_guard<std::mutex> waitForStart(StartingLock());
  std::lock_guard<std::mutex> hold(RegistryLock());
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
  std::lock_guard<std::mutex> hold(RegistryLock());
  for (const fs::path& path : Registered()) RemoveWithSiblings(path);
}

#ifdef _WIN32
BOOL WINAPI OnConsoleControl(DWORD type) {
  // Each handler runs on a thread of its own; the build's files stay open on the
  // main thread, opened with delete sharing, so they vanish as the process ends.
  RunInterruptNotice();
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
  if (sig <= 0) return;  // the pipe failed: no interrupt to clean up after
  RunInterruptNotice();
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

void SetInterruptNotice(void (*notice)()) { gInterruptNotice = notice; }

TempFileGuard::TempFileGuard(const fs::path& path) : path_(path) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  Registered().push_back(path_);
}

TempFileGuard::~TempFileGuard() {
  {
    std::lock_guard<std::mutex> hold(RegistryLock());
    ForgetOne(Registered(), path_);
  }
  if (!kept_) RemoveWithSiblings(path_);
}

void TempFileGuard::Keep() { kept_ = true; }

ChildProcessGuard::ChildProcessGuard() : starting_(StartingLock()) {}

ChildProcessGuard::~ChildProcessGuard() { Finished(); }

void ChildProcessGuard::Started(intptr_t process) {
  {
    std::lock_guard<std::mutex> hold(RegistryLock());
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
    std::lock_guard<std::mutex> hold(RegistryLock());
    ForgetOne(Children(), process_);
    registered_ = false;
  }
  WaitForTheEndIfInterrupted();
}

#ifndef _WIN32
int ReadSignalByte(int fd) {
  unsigned char sig = 0;
  for (;;) {
    ssize_t got = read(fd, &sig, 1);
    if (got == 1) return sig;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}
#endif

bool InstallInterruptCleanup() {
#ifdef _WIN32
  return SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
#else
  if (pipe(gSignalPipe) != 0) return false;
  if (fcntl(gSignalPipe[0], F_SETFD, FD_CLOEXEC) != 0 || fcntl(gSignalPipe[1], F_SETFD, FD_CLOEXEC) != 0) {
    close(gSignalPipe[0]);
    close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
    return false;
  }
  std::thread(WaitForSignal).detach();
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  return true;
#endif
}

}  // namespace builder
