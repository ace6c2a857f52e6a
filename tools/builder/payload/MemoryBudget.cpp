#include "tools/builder/payload/MemoryBudget.h"

#include <algorithm>
#include <cstdio>

#include "archive/writer/EncodeMemory.h"
#include "tools/builder/payload/ArchiveBuild.h"
#include "tools/builder/payload/PayloadMessages.h"
#include "tools/builder/support/Numbers.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace {

// Rounds up, so one byte over 3 MiB shows as 4 MiB and a figure is not understated.
std::string Mib(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

}  // namespace

bool ParseMemoryLimit(const std::string& text, MemoryLimit* limit, Diagnostics* d) {
  uint64_t value = 0;
  if (!text.empty() && text.back() == '%') {
    if (!ParseDecimal(std::string_view(text).substr(0, text.size() - 1), UINT64_MAX, &value))
      return d->Error(msg::NotAMemorySize(text));
    if (value < 1 || value > 100) return d->Error(msg::NotAMemoryShare(text));
    *limit = MemoryLimit{0, unsigned(value)};
    return true;
  }
  if (!ParseSize(text, &value) || value == 0 || value > kMaxMemoryLimit) return d->Error(msg::NotAMemorySize(text));
  *limit = MemoryLimit{value, 0};
  return true;
}

uint64_t MemoryBudgetBytes(const MemoryLimit& limit, uint64_t usable) {
  if (limit.bytes) return limit.bytes;
  if (usable == 0) return UINT64_MAX;
  unsigned percent = limit.percent ? limit.percent : kDefaultMemoryPercent;
  return usable / 100 * percent + usable % 100 * percent / 100;
}

CompressionMemory CompressionMemoryFor(uint32_t level, uint64_t segmentSize, uint64_t largestBlock) {
  archive_writer::WriterOptions options;
  options.fitDictionaries = true;
  if (segmentSize == kChosenSegments) {
    // Every chosen layout needs at most what its largest window does.
    archive_writer::FolderLayout largest = LargestChosenLayout();
    archive_writer::UseInstallerLayout(&options, largest.segmentSize);
    options.minDictionary = largest.minDictionary;
  } else {
    archive_writer::UseInstallerLayout(&options, segmentSize);
  }
  CompressionMemory memory;
  using archive_writer::MethodChain;
  for (const MethodChain& chain :
       {MethodChain::Lzma2(level), MethodChain::Lzma2(level).AddFilter(archive_writer::FilterKind::Bcj)}) {
    archive_writer::EncodeMemory m = archive_writer::EstimateEncodeMemory(chain, largestBlock, options);
    memory.perThread = std::max(memory.perThread, m.perThread);
    memory.calling = std::max(memory.calling, m.calling);
  }
  return memory;
}

// The result 0 means the budget is too small and must not be passed on as a thread request, where
// 0 means all cores. For the same reason wanted should already be a real count.
unsigned ThreadsWithin(const CompressionMemory& memory, uint64_t budget, unsigned wanted) {
  if (memory.perThread == 0 || budget == UINT64_MAX) return wanted;
  // Also keeps the subtraction below from wrapping. With calling 100, perThread 200 and budget
  // 750, 650 / 200 gives 3 threads.
  if (budget < memory.For(1)) return 0;
  uint64_t fit = (budget - memory.calling) / memory.perThread;
  return unsigned(std::min<uint64_t>(fit, wanted));
}

std::vector<MemoryHelpRow> MemoryHelpRows() {
  // The default layout on a payload of four pieces or more.
  const uint64_t payload = archive_writer::kInstallerPieceSize * 4;
  std::vector<MemoryHelpRow> rows;
  for (uint32_t first = 0; first <= 9;) {
    CompressionMemory m = CompressionMemoryFor(first, kChosenSegments, payload);
    uint32_t last = first;
    while (last < 9 && CompressionMemoryFor(last + 1, kChosenSegments, payload).perThread == m.perThread) ++last;
    std::string levels = "level " + std::to_string(first) + (last > first ? "-" + std::to_string(last) : "");
    rows.push_back({levels, Mib(m.perThread) + " a thread, plus " + Mib(m.calling) + " for the build"});
    first = last + 1;
  }
  return rows;
}

std::string MemoryHelpLargeSegments() {
  const uint64_t segment = archive_writer::kInstallerSegmentSize;
  CompressionMemory m = CompressionMemoryFor(6, segment, segment * 4);
  return "Smaller windows need less: --segment-size 16M at level 6 takes " + Mib(m.perThread) + " a thread.";
}

}  // namespace builder
