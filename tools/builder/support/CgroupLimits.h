#pragma once
// The CPU quota and memory limit a Linux control group puts on this process.
// A container, a CI runner's slice or "systemd-run -p MemoryMax=" sets them
// on the process's cgroup or on one above it, and a build that sizes itself
// by the machine's cores and memory instead is throttled or killed there.
//
// Read from files under a root folder ("/" for the running system):
// proc/self/cgroup names the process's cgroup in each hierarchy,
// proc/self/mountinfo where each hierarchy is mounted and which part of it the
// mount shows (a container sees its own cgroup as the top), and the limit
// files of that cgroup and of every one above it up to the mount:
//   cgroup v2: cpu.max ("QUOTA PERIOD" or "max PERIOD"), memory.max ("max" or bytes)
//   cgroup v1: cpu.cfs_quota_us (-1: none) with cpu.cfs_period_us, memory.limit_in_bytes
// The tightest limit on the way up counts. A file that is missing or cannot be
// read sets no limit.
#include <cstdint>
#include <filesystem>
#include <string>

namespace builder {

// What a container-like limit allows; 0 (and an empty source) where it sets none.
struct LimitsFound {
  double processors = 0;      // CPU time as a number of processors (1.5: one and a half)
  std::string processorsFrom; // the file (or the system's setting) that said so
  uint64_t memory = 0;        // bytes
  std::string memoryFrom;
};

LimitsFound ReadCgroupLimits(const std::filesystem::path& root);

}  // namespace builder
