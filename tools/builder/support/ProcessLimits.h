#pragma once
// How many processors and how much memory this process may use: the
// machine's, less what the affinity mask, a Linux cgroup (CPU quota, memory
// limit) or a Windows job (CPU rate, memory limit) leaves it. The build's
// default thread count and memory budget come from here, so that a build in
// a container or under taskset neither starts a thread for every core of the
// host nor budgets memory the container does not have.
#include <cstdint>
#include <string>

#include "tools/builder/support/CgroupLimits.h"

namespace builder {

struct ProcessLimits {
  unsigned processors = 1;
  std::string processorsFrom;  // "affinity mask", or the cgroup file or job setting that said less
  uint64_t memory = 0;         // bytes; 0 when the system does not say
  std::string memoryFrom;      // "physical memory", or what said less
};

// The limits of the running process.
ProcessLimits ReadProcessLimits();

// The rule: the processors of the affinity mask (at least one) unless a CPU
// quota allows fewer (rounded up: one and a half processors keep two threads
// busy part of the time), and the physical memory unless a limit is lower.
ProcessLimits CombineLimits(unsigned affinityProcessors, uint64_t physicalMemory, const LimitsFound& found);

}  // namespace builder
