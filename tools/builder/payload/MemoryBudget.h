#pragma once
// Compression memory: what a level costs each compressing thread, the budget
// the build keeps within (--memory), and the thread count that fits it. As
// with xz, the budget only limits the threads: the archive's bytes never
// depend on it, and a level that does not fit even with one thread is an
// error rather than a quietly smaller level.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/builder/support/Diagnostics.h"

namespace builder {

// The default budget: a quarter of the memory the process may use (the
// physical memory, or a container's limit when lower: support/ProcessLimits.h),
// as xz takes for its threads, which leaves the rest to a CI machine's other jobs.
constexpr unsigned kDefaultMemoryPercent = 25;
// The largest budget a size may give (1 PiB): a larger one is a typing error.
constexpr uint64_t kMaxMemoryLimit = uint64_t(1) << 50;

// --memory: bytes, or a percentage of the memory the process may use. Neither set: the default.
struct MemoryLimit {
  uint64_t bytes = 0;
  unsigned percent = 0;
};

// "512MiB", "2GiB", "512M", "1048576", "50%". False otherwise (d has the error).
bool ParseMemoryLimit(const std::string& text, MemoryLimit* limit, Diagnostics* d);

// The budget in bytes for limit when the process may use usable bytes (0:
// unknown, then a percentage sets no limit).
uint64_t MemoryBudgetBytes(const MemoryLimit& limit, uint64_t usable);

struct CompressionMemory {
  uint64_t perThread = 0;  // each compressing thread
  uint64_t calling = 0;    // the build's own thread, whatever the thread count
  uint64_t For(unsigned threads) const { return calling + perThread * threads; }
};

// What compressing at level takes, with the installer's layout for
// segmentSize (0: none) and its dictionary, when no block holds more than
// largestBlock bytes of files (the plain and the x86 blocks cost the same).
CompressionMemory CompressionMemoryFor(uint32_t level, uint64_t segmentSize, uint64_t largestBlock);

// The most threads, up to wanted, that fit budget; 0 when one does not.
unsigned ThreadsWithin(const CompressionMemory& memory, uint64_t budget, unsigned wanted);

// The help's table: per level, the memory a thread takes with the default
// layout on a payload of four pieces or more (smaller payloads take less).
struct MemoryHelpRow {
  std::string levels;   // "level 0", "level 1-3": levels with the same figures share a row
  std::string figures;  // "170 MiB a thread, plus 17 MiB for the build"
};
std::vector<MemoryHelpRow> MemoryHelpRows();
// The help's line below it: what 16 MiB segments cost instead, from the same figures.
std::string MemoryHelpLargeSegments();

}  // namespace builder
