/*
 * Reads the limits the system sets on this process into a LimitsFound, then weighs them against
 * the affinity count and the physical memory. A zero in either of its figures counts as no limit
 * there, so the job reader leaves a figure alone when its query fails. The combining step works
 * from its arguments and asks the system nothing. Each figure is replaced together with the text
 * that names its source.
 */
#include "tools/builder/support/ProcessLimits.h"

#include <cmath>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "base/Threads.h"

namespace builder {

namespace {

uint64_t PhysicalMemory() {
#ifdef _WIN32
  MEMORYSTATUSEX status = {};
  // The call fails unless the structure's size is filled in first.
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
#else
  long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for a value it cannot tell, so both are checked before the casts. Widening
  // before the multiplication keeps the product from overflowing a 32-bit long.
  return pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : 0;
#endif
}

#ifdef _WIN32
// A job's limits: the CPU rate (hundredths of a percent of all processors) as
// a hard cap or a maximum, and the memory of the process or of the whole job.
LimitsFound ReadJobLimits() {
  LimitsFound found;
  BOOL inJob = FALSE;
  if (!IsProcessInJob(GetCurrentProcess(), nullptr, &inJob) || !inJob) return found;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits, sizeof limits, nullptr)) {
    DWORD flags = limits.BasicLimitInformation.LimitFlags;
    if ((flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) && limits.ProcessMemoryLimit > 0) {
      found.memory = limits.ProcessMemoryLimit;
      found.memoryFrom = "job process memory limit";
    }
    // With both limits set the lower one counts; a tie keeps the process limit.
    if ((flags & JOB_OBJECT_LIMIT_JOB_MEMORY) && limits.JobMemoryLimit > 0 &&
        (found.memory == 0 || limits.JobMemoryLimit < found.memory)) {
      found.memory = limits.JobMemoryLimit;
      found.memoryFrom = "job memory limit";
    }
  }
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate = {};
  if (QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate, nullptr) &&
      (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE)) {
    // A minimum and a maximum (Windows 10) share the rate's place as two
    // 16-bit halves, the maximum above; the SDK headers here do not name them.
    constexpr DWORD kMinMaxRate = 0x10;
    DWORD share = 0;
    if (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP) share = rate.CpuRate;
    if (rate.ControlFlags & kMinMaxRate) share = HIWORD(rate.CpuRate);
    DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    // 10000 is the whole machine and so no limit; 2500 on 16 processors gives 4.0.
    if (share > 0 && share < 10000 && all > 0) {
      found.processors = double(share) / 10000.0 * all;
      found.processorsFrom = "job CPU rate";
    }
  }
  return found;
}
#endif

}  // namespace

ProcessLimits CombineLimits(unsigned affinityProcessors, uint64_t physicalMemory, const LimitsFound& found) {
  ProcessLimits limits;
  limits.processors = affinityProcessors > 0 ? affinityProcessors : 1;
  limits.processorsFrom = "affinity mask";
  if (found.processors > 0) {
    unsigned quota = unsigned(std::ceil(found.processors));
    if (quota < 1) quota = 1;
    // A quota equal to the affinity count changes nothing, so the affinity mask stays the named
    // source.
    if (quota < limits.processors) {
      limits.processors = quota;
      limits.processorsFrom = found.processorsFrom;
    }
  }
  limits.memory = physicalMemory;
  limits.memoryFrom = "physical memory";
  // No limit is below an unknown physical memory (0), so that case is tested apart.
  if (found.memory > 0 && (physicalMemory == 0 || found.memory < physicalMemory)) {
    limits.memory = found.memory;
    limits.memoryFrom = found.memoryFrom;
  }
  return limits;
}

ProcessLimits ReadProcessLimits() {
#ifdef _WIN32
  LimitsFound found = ReadJobLimits();
#else
  LimitsFound found = ReadCgroupLimits("/");
#endif
  return CombineLimits(ProcessorCount(), PhysicalMemory(), found);
}

}  // namespace builder
