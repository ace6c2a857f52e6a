#pragma once
// The payload as a 7z archive: LZMA2 in solid blocks of a bounded size (each a
// folder of the format, with its own dictionary), x86 code in blocks of its own
// behind the BCJ filter, the blocks compressed on several threads at once.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/writer/ArchiveWriter.h"
#include "tools/builder/payload/LayoutChoice.h"
#include "tools/builder/payload/MemoryBudget.h"
#include "tools/builder/payload/PayloadScan.h"
#include "tools/builder/support/Diagnostics.h"

namespace builder {

constexpr uint64_t kMaxBlockSize = 4ull << 30;  // an installer is smaller than 4 GiB anyway

// Defaults measured on the bench's payload (see the README). A block is what
// one method's files fill: with the layout chosen block by block, a smaller
// block only adds headers and cuts windows.
constexpr uint32_t kDefaultLevel = 6;
constexpr uint64_t kDefaultBlockSize = kMaxBlockSize;
constexpr uint64_t kMinBlockSize = 64ull << 10;
// Segments: 0 for none, else kMinSegmentSize up to kMaxSegmentSize. The
// stub's reader never splits a stream into runs under 1 MiB, so smaller
// segments would only cost size. kChosenSegments (the default): each block's
// segments and window chosen by LayoutChooser.
constexpr uint64_t kChosenSegments = UINT64_MAX;
constexpr uint64_t kDefaultSegmentSize = kChosenSegments;
constexpr uint64_t kMinSegmentSize = 1ull << 20;

struct CompressionSettings {
  uint32_t level = kDefaultLevel;          // 0..9, liblzma's presets
  uint64_t blockSize = kDefaultBlockSize;  // file bytes per block; a larger file is a block alone
  // Bytes per segment of a larger block (0: a block is one stream); the
  // dictionary follows it (archive_writer::UseInstallerLayout). Or
  // kChosenSegments: as optimize chooses, block by block.
  uint64_t segmentSize = kDefaultSegmentSize;
  Optimize optimize = Optimize::kBalanced;
  unsigned threads = 0;                    // 0: one per core
  MemoryLimit memory;                      // the budget that limits the threads
  // File bytes compressed so far and in all, now and then on the calling thread.
  std::function<void(uint64_t done, uint64_t total)> progress;
};

constexpr uint64_t kMaxSegmentSize = kMaxBlockSize;
constexpr unsigned kMaxThreads = 256;

// Whether the settings can be used; false when d received why not.
bool CheckCompressionSettings(const CompressionSettings& settings, Diagnostics* d);

// Command-line values: a level "0".."9"; a block or segment size as every
// size option reads it (support/Numbers.h: "32M", "32MiB", "33554432"); a
// thread count, 0 for all cores. False when the text is not one (d has the
// error).
bool ParseLevel(const std::string& text, uint32_t* level, Diagnostics* d);
bool ParseBlockSize(const std::string& text, uint64_t* size, Diagnostics* d);
bool ParseSegmentSize(const std::string& text, uint64_t* size, Diagnostics* d);
bool ParseThreads(const std::string& text, unsigned* threads, Diagnostics* d);

// Threads for a request of 0 (one for each processor the process may use,
// support/ProcessLimits.h) or n.
unsigned EffectiveThreads(unsigned requested);

struct ArchiveSummary {
  size_t files = 0, folders = 0, codeFiles = 0, compressionUnits = 0, bcjUnits = 0;
  uint64_t dataBytes = 0;
};

// The most file bytes one block of items can hold: blockSize, or a larger
// file alone, and never more than all the files. Segments larger than that
// are never cut, so their memory is never needed.
uint64_t LargestBlockBytes(const std::vector<PayloadItem>& items, uint64_t blockSize);

// Writes items to archivePath. On failure no file is left there.
bool WritePayloadArchive(const std::vector<PayloadItem>& items, const std::filesystem::path& archivePath,
                         const CompressionSettings& settings, Diagnostics* d, ArchiveSummary* summary = nullptr);

}  // namespace builder
