#pragma once
// The payload's layout chosen from what its extraction will wait for: the
// decoding of a block's units against the file calls of the items before and
// in it, on a reference user machine. A block whose decoding the writing hides
// is one stream with the largest window the stub's decoder memory rule allows;
// one whose decoding would be the wait is cut into as few segments as keep it
// off the critical path, or into 16 MiB ones when no cut does. The model and its constants are here alone; the
// measurements that set them are in docs/performance.md, "Layout by cost".
// Pure rules on sizes and counts: the same payload gives the same layout on
// every machine, whatever its cores or speed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/writer/ArchiveWriter.h"
#include "tools/builder/support/Diagnostics.h"

namespace builder {

// --optimize: what the choice favours where decoding would be the wait.
enum class Optimize {
  kSize,      // one stream a block everywhere: the smallest installer
  kBalanced,  // the fewest segments, up to the reference cores (more where each would pass 64 MiB), that keep
              // decoding off the critical path;
              // 16 MiB ones where none does
  kSpeed,     // 16 MiB segments wherever decoding would be the wait
};

// "size", "balanced" or "speed". False otherwise (d has the error).
bool ParseOptimize(const std::string& text, Optimize* optimize, Diagnostics* d);
const char* OptimizeName(Optimize optimize);

namespace layout_model {
// The reference user machine: 4 cores, the stub under Wine on the bench
// machine class (measured with the stub of 573c007).
constexpr unsigned kReferenceCores = 4;
// One thread's LZMA2 decoding, per MiB of output.
constexpr uint64_t kDecodeNsPerMiB = 7'200'000;
// The writing thread's file calls: per file (create, write, close, and
// removing it after the package ran) and per MiB written.
constexpr uint64_t kFileNs = 380'000;
constexpr uint64_t kWriteNsPerMiB = 800'000;
}  // namespace layout_model

// Chooses each folder's layout, called once a folder in folder order (the
// writer's layoutFor): the writing time of the folders so far is its state.
class LayoutChooser {
 public:
  explicit LayoutChooser(Optimize optimize) : optimize_(optimize) {}
  archive_writer::FolderLayout Next(const archive_writer::FolderShape& folder);

 private:
  Optimize optimize_;
  uint64_t writerNs_ = 0;  // the file calls of the folders so far, this one included
};

// The most any chosen layout keeps a folder's encoders busy with: one stream
// with the largest window.
archive_writer::FolderLayout LargestChosenLayout();

}  // namespace builder
