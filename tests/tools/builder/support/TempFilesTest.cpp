// The registry of temporary files and helper programs that an interrupt cleans
// up: it must never stop other threads from registering files, and the thread
// that waits for a signal must not spin when its pipe fails.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>

#include <vector>
#endif

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tools/builder/support/ChildProcessGuard.h"
#include "tools/builder/support/InterruptCleanup.h"
#include "tools/builder/support/TempFiles.h"

namespace {

// Runs work on a thread of its own; true when it ended within the time. A
// thread that hangs is left behind (the test has failed by then).
bool EndsWithin(std::function<void()> work, std::chrono::seconds limit) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ended = done->get_future();
  std::thread([work, done] {
    work();
    done->set_value();
  }).detach();
  return ended.wait_for(limit) == std::future_status::ready;
}

// While a helper program is being started (the guard made, Started not yet
// called), a worker registering a scratch file goes on. Before, the guard held
// the registry's lock over the start, so the worker waited for it.
TEST(BuilderTempFiles, StartingAProgramDoesNotBlockFileRegistration) {
  builder_test::ScratchFolder scratch;
  builder::ChildProcessGuard starting;
  std::filesystem::path scratchFile = scratch / "scratch.tmp";
  EXPECT_TRUE(EndsWithin([scratchFile] { builder::TempFileGuard guard(scratchFile); }, std::chrono::seconds(3)));
}

#ifndef _WIN32
// The signal thread reads one byte; a pipe that fails or closes ends the wait
// (-1) instead of being read again and again. Before, every error was retried,
// so a bad descriptor spun for ever.
TEST(BuilderTempFiles, SignalWaitEndsWhenThePipeFails) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  close(fds[1]);
  int got = 0;
  EXPECT_TRUE(EndsWithin([&got, fd = fds[0]] { got = builder::ReadSignalByte(fd); }, std::chrono::seconds(3)));
  EXPECT_EQ(got, -1);

  ASSERT_EQ(pipe(fds), 0);
  unsigned char sig = 15;
  ASSERT_EQ(write(fds[1], &sig, 1), 1);
  EXPECT_EQ(builder::ReadSignalByte(fds[0]), 15);
  close(fds[1]);
  EXPECT_EQ(builder::ReadSignalByte(fds[0]), -1);  // end of file
  close(fds[0]);
}

// With no descriptor left for the signal pipe the clean-up is not installed,
// and says so. Before, the pipe's result went unchecked and a waiting thread
// was started on descriptors that were never opened.
TEST(BuilderTempFiles, NoSignalPipeNoCleanup) {
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;  // every descriptor below the limit
  for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
  bool installed = builder::InstallInterruptCleanup();
  for (int fd : taken) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_FALSE(installed);
}
#endif

}  // namespace
