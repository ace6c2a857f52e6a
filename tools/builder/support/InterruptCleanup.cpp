#include "tools/builder/support/InterruptCleanup.h"

#include <atomic>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "archive/writer/ByteSink.h"
#include "tools/builder/support/ChildProcessGuard.h"
#include "tools/builder/support/TempFiles.h"

namespace builder {

namespace {

std::atomic<void (*)()> gInterruptNotice{nullptr};

// The notice first, then no new file, then no helper program left writing
// one: worker threads go on compressing meanwhile, so only once nothing can
// make a file are the files removed all there will be.
void CleanUpAfterInterrupt() {
  if (void (*notice)() = gInterruptNotice.load()) notice();
  archive_writer::StopCreatingFiles();
  EndRegisteredChildren();
  RemoveRegisteredTempFiles();
}

#ifdef _WIN32
BOOL WINAPI OnConsoleControl(DWORD type) {
  // Each handler runs on a thread of its own; the build's files stay open on the
  // main thread, opened with delete sharing, so they vanish as the process ends.
  CleanUpAfterInterrupt();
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
  CleanUpAfterInterrupt();
  signal(sig, SIG_DFL);
  raise(sig);
  _exit(128 + sig);
}
#endif

}  // namespace

void SetInterruptNotice(void (*notice)()) { gInterruptNotice = notice; }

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
