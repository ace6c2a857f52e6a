// The decoder count follows the processors this process may use, not the
// machine's: a process given one core runs one decoder.
#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include <gtest/gtest.h>

#include "base/Threads.h"

namespace {

#ifdef _WIN32
// Restricts the process to its lowest allowed processor while alive.
class OneProcessor {
 public:
  OneProcessor() {
    DWORD_PTR system = 0;
    ok_ = GetProcessAffinityMask(GetCurrentProcess(), &saved_, &system) &&
          SetProcessAffinityMask(GetCurrentProcess(), saved_ & (~saved_ + 1));
  }
  ~OneProcessor() {
    if (ok_) SetProcessAffinityMask(GetCurrentProcess(), saved_);
  }
  bool ok() const { return ok_; }

 private:
  DWORD_PTR saved_ = 0;
  bool ok_ = false;
};
#else
// Restricts the calling thread (what sched_getaffinity(0) reads) to its
// lowest allowed processor while alive.
class OneProcessor {
 public:
  OneProcessor() {
    ok_ = sched_getaffinity(0, sizeof(saved_), &saved_) == 0;
    if (!ok_) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    ok_ = sched_setaffinity(0, sizeof(one), &one) == 0;
  }
  ~OneProcessor() {
    if (ok_) sched_setaffinity(0, sizeof(saved_), &saved_);
  }
  bool ok() const { return ok_; }

 private:
  cpu_set_t saved_;
  bool ok_ = false;
};
#endif

TEST(ProcessorCount, CountsOnlyTheProcessorsTheProcessMayRunOn) {
  uint32_t all = ProcessorCount();
  ASSERT_GE(all, 1u);
  {
    OneProcessor one;
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(ProcessorCount(), 1u);
  }
  EXPECT_EQ(ProcessorCount(), all);
}

}  // namespace
