// What the process may use: the cgroup limits read from a made-up /proc and
// /sys/fs/cgroup tree, and the rule that combines them with the affinity mask
// and the physical memory.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tools/builder/support/CgroupLimits.h"
#include "tools/builder/support/ProcessLimits.h"

namespace {

// Lets the cases give memory as counts of MiB while the files hold plain bytes: 1536 * kMiB is the
// 1610612736 written to memory.max.
constexpr uint64_t kMiB = 1ull << 20;

// The fourth field is the part of the hierarchy that the mount shows, the fifth is the mount
// point. Optional fields such as shared:4 may or may not stand before the lone "-", so the file
// system type can only be found by looking for that "-", not by counting fields.
const char kV2Mount[] = "30 25 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw\n";
// In v1 each controller has its own mount, named in the options after the "-". The first line has
// no optional field and the second has one, so both shapes are read. The systemd line carries
// neither cpu nor memory.
const char kV1Mounts[] =
    "31 25 0:27 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid - cgroup cgroup rw,cpu,cpuacct\n"
    "32 25 0:28 / /sys/fs/cgroup/memory rw,nosuid shared:9 - cgroup cgroup rw,memory\n"
    "33 25 0:29 / /sys/fs/cgroup/systemd rw,nosuid - cgroup cgroup rw,xattr,name=systemd\n";

// Each case writes a small tree and expects one pair of limits from it, together with the file and
// cgroup that set them.
TEST(BuilderProcessLimits, CgroupLimitsFromTheFiles) {
  struct Case {
    const char* what;
    std::string mountinfo;
    std::string cgroup;
    std::map<std::string, std::string> files;  // below the root
    // Quota divided by period, so it may be a fraction; 0 with an empty source means that no limit
    // was found.
    double processors;
    const char* processorsFrom;
    uint64_t memory;
    const char* memoryFrom;
  };
  // Has no leading slash on purpose: the names are joined with root / name, and an absolute right
  // side would replace the scratch folder and point at the real /sys.
  const std::string slice = "sys/fs/cgroup/ci.slice/";
  // In the case with limits on two levels, the parent allows 150000 / 100000 = 1.5 processors and
  // the job 400000 / 100000 = 4, so the parent's 1.5 and its name are expected; its 1 GiB likewise
  // beats the job's 2 GiB. In the docker cases the mount's root is taken off the process's path:
  // /docker/1f2e under a mount of /docker/1f2e leaves the mount point itself, while under
  // /docker/other nothing matches. The huge v1 byte count is passed on as found; dropping limits
  // above the physical memory is left to CombineLimits.
  const Case cases[] = {
      {"v2: a quota of two processors and a memory limit on the process's own cgroup", kV2Mount,
       "0::/ci.slice/job.scope\n",
       {{slice + "job.scope/cpu.max", "200000 100000\n"}, {slice + "job.scope/memory.max", "1610612736\n"}},
       2, "cgroup cpu.max of /ci.slice/job.scope", 1536 * kMiB, "cgroup memory.max of /ci.slice/job.scope"},
      {"v2: no limit set", kV2Mount, "0::/ci.slice/job.scope\n",
       {{slice + "job.scope/cpu.max", "max 100000\n"}, {slice + "job.scope/memory.max", "max\n"}}, 0, "", 0, ""},
      {"v2: the limits of a cgroup above count, the tightest wins", kV2Mount, "0::/ci.slice/job.scope\n",
       {{slice + "cpu.max", "150000 100000\n"},
        {slice + "memory.max", "1073741824\n"},
        {slice + "job.scope/cpu.max", "400000 100000\n"},
        {slice + "job.scope/memory.max", "2147483648\n"}},
       1.5, "cgroup cpu.max of /ci.slice", 1024 * kMiB, "cgroup memory.max of /ci.slice"},
      {"v2 in a container: its own cgroup is the top of the mount", kV2Mount, "0::/\n",
       {{"sys/fs/cgroup/cpu.max", "50000 100000\n"}, {"sys/fs/cgroup/memory.max", "536870912\n"}}, 0.5,
       "cgroup cpu.max of /", 512 * kMiB, "cgroup memory.max of /"},
      {"v1: quota and period, memory.limit_in_bytes", kV1Mounts,
       "12:memory:/ci/job\n11:cpu,cpuacct:/ci/job\n1:name=systemd:/ci/job\n",
       {{"sys/fs/cgroup/cpu,cpuacct/ci/job/cpu.cfs_quota_us", "300000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/ci/job/cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/memory/ci/job/memory.limit_in_bytes", "805306368\n"}},
       3, "cgroup cpu.cfs_quota_us of /ci/job", 768 * kMiB, "cgroup memory.limit_in_bytes of /ci/job"},
      {"v1 without limits: a quota of -1, the largest byte count", kV1Mounts, "12:memory:/ci\n11:cpu,cpuacct:/ci\n",
       {{"sys/fs/cgroup/cpu,cpuacct/ci/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu,cpuacct/ci/cpu.cfs_period_us", "100000\n"},
        {"sys/fs/cgroup/memory/ci/memory.limit_in_bytes", "9223372036854771712\n"}},
       0, "", 9223372036854771712ull, "cgroup memory.limit_in_bytes of /ci"},
      {"v1 in a container without a cgroup namespace: the mount shows the container's cgroup",
       "40 30 0:28 /docker/1f2e /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n",
       "12:memory:/docker/1f2e\n", {{"sys/fs/cgroup/memory/memory.limit_in_bytes", "268435456\n"}}, 0, "",
       256 * kMiB, "cgroup memory.limit_in_bytes of /docker/1f2e"},
      {"a mount point with a blank, written as \\040",
       "30 25 0:26 / /sys/fs/my\\040cgroup rw - cgroup2 cgroup2 rw\n", "0::/a\n",
       {{"sys/fs/my cgroup/a/memory.max", "104857600\n"}}, 0, "", 100 * kMiB, "cgroup memory.max of /a"},
      {"a cgroup the mount does not show sets nothing",
       "40 30 0:28 /docker/other /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n", "12:memory:/docker/1f2e\n",
       {{"sys/fs/cgroup/memory/memory.limit_in_bytes", "268435456\n"}}, 0, "", 0, ""},
      {"no cgroup mounted, no files", "", "", {}, 0, "", 0, ""},
      {"files the kernel would not write are no limit", kV2Mount, "0::/a\n",
       {{"sys/fs/cgroup/a/cpu.max", "lots 100000\n"}, {"sys/fs/cgroup/a/memory.max", "-5\n"}}, 0, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so that no limit file of an earlier case can be found by a later
    // one.
    builder_test::ScratchFolder root;
    // Both proc files are written in each case, so "no files" means empty ones here, not absent
    // ones.
    builder_test::WriteFile(root / "proc/self/mountinfo", c.mountinfo);
    builder_test::WriteFile(root / "proc/self/cgroup", c.cgroup);
    for (const auto& [name, text] : c.files) builder_test::WriteFile(root / name, text);
    // The scratch folder takes the place of "/", which keeps the limits of the machine running the
    // test out of the result.
    builder::LimitsFound found = builder::ReadCgroupLimits(root.Path());
    EXPECT_DOUBLE_EQ(found.processors, c.processors);
    // The source is checked as well as the number, since a right value credited to the wrong
    // cgroup would mislead whoever reads it.
    EXPECT_EQ(found.processorsFrom, c.processorsFrom);
    EXPECT_EQ(found.memory, c.memory);
    EXPECT_EQ(found.memoryFrom, c.memoryFrom);
  }
}

// CombineLimits gets the mask, the memory and the found limits as arguments, so the results don't
// depend on the machine.
TEST(BuilderProcessLimits, TheTighterOfMaskAndQuotaAndOfMemoryAndLimit) {
  struct Case {
    const char* what;
    unsigned affinity;
    // In bytes; 0 means unknown and must not win as the smaller value.
    uint64_t physical;
    // Filled in the order processors, their source, memory, its source; an empty {} means no limit
    // of either kind.
    builder::LimitsFound found;
    unsigned processors;
    const char* processorsFrom;
    uint64_t memory;
    const char* memoryFrom;
  };
  // The ull suffix is needed: 24 << 30 doesn't fit in a 32-bit int.
  const uint64_t host = 24ull << 30;
  // Fractions are rounded up, so 0.25 gives 1 thread and never 0, and 1.5 gives 2. The source
  // follows the winner: a quota of 2 against a mask of 15 names the quota, a quota of 8 against a
  // mask of 4 names the mask. Processors and memory are decided separately, so one may come from a
  // cgroup and the other from the machine.
  const Case cases[] = {
      {"nothing but the machine", 15, host, {}, 15, "affinity mask", host, "physical memory"},
      {"a quota below the mask", 15, host, {2, "cgroup cpu.max of /", 0, ""}, 2, "cgroup cpu.max of /", host,
       "physical memory"},
      {"a quota above the mask: taskset gave fewer", 4, host, {8, "cgroup cpu.max of /", 0, ""}, 4, "affinity mask",
       host, "physical memory"},
      {"part of a processor keeps one thread", 15, host, {0.25, "job CPU rate", 0, ""}, 1, "job CPU rate", host,
       "physical memory"},
      {"one and a half processors keep two", 15, host, {1.5, "cgroup cpu.max of /", 0, ""}, 2,
       "cgroup cpu.max of /", host, "physical memory"},
      {"a memory limit below the physical memory", 15, host, {0, "", 1536 * kMiB, "cgroup memory.max of /"}, 15,
       "affinity mask", 1536 * kMiB, "cgroup memory.max of /"},
      {"a limit above the physical memory is none", 15, host, {0, "", 2 * host, "cgroup memory.max of /"}, 15,
       "affinity mask", host, "physical memory"},
      {"the physical memory unknown: the limit", 1, 0, {0, "", 512 * kMiB, "job memory limit"}, 1, "affinity mask",
       512 * kMiB, "job memory limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    builder::ProcessLimits limits = builder::CombineLimits(c.affinity, c.physical, c.found);
    EXPECT_EQ(limits.processors, c.processors);
    EXPECT_EQ(limits.processorsFrom, c.processorsFrom);
    EXPECT_EQ(limits.memory, c.memory);
    EXPECT_EQ(limits.memoryFrom, c.memoryFrom);
  }
}

}  // namespace
