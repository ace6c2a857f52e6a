#include "tools/builder/payload/LayoutChoice.h"

#include <algorithm>

#include "archive/Lzma2Segments.h"
#include "tools/builder/payload/PayloadMessages.h"

namespace builder {

namespace {

constexpr uint64_t kMiB = 1ull << 20;

// The stub splits a stream only where a dictionary reset comes within its
// first kFirstSplitWithin bytes; a longer first segment makes the whole stream
// one unit, decoded by one thread. Chosen segments stay within it (and within
// the window, which a longer segment could not use anyway).
constexpr uint64_t kLongestSegment = archive_writer::kInstallerMaxDictionary;
static_assert(kLongestSegment <= Lzma2Plan::kFirstSplitWithin, "the stub would not split such segments");

// Nanoseconds for bytes at a cost per MiB, in integers: the same on every machine.
uint64_t PerMiB(uint64_t bytes, uint64_t nsPerMiB) { return bytes / kMiB * nsPerMiB + bytes % kMiB * nsPerMiB / kMiB; }

archive_writer::FolderLayout Segments(uint64_t segmentSize) {
  uint32_t dictionary =
      static_cast<uint32_t>(std::min<uint64_t>(segmentSize, archive_writer::kInstallerMaxDictionary));
  return archive_writer::FolderLayout{segmentSize, dictionary};
}

}  // namespace

bool ParseOptimize(const std::string& text, Optimize* optimize, Diagnostics* d) {
  for (Optimize o : {Optimize::kSize, Optimize::kBalanced, Optimize::kSpeed})
    if (text == OptimizeName(o)) {
      *optimize = o;
      return true;
    }
  return d->Error(msg::NotAnOptimizeChoice(text));
}

const char* OptimizeName(Optimize optimize) {
  switch (optimize) {
    case Optimize::kSize: return "size";
    case Optimize::kBalanced: return "balanced";
    case Optimize::kSpeed: return "speed";
  }
  return "";
}

archive_writer::FolderLayout LargestChosenLayout() {
  return archive_writer::FolderLayout{0, archive_writer::kInstallerMaxDictionary};
}

archive_writer::FolderLayout LayoutChooser::Next(const archive_writer::FolderShape& folder) {
  using namespace layout_model;
  writerNs_ += folder.files * kFileNs + PerMiB(folder.bytes, kWriteNsPerMiB);
  // The decode-ahead decodes a folder while the folders before it are
  // written, so its decoding is hidden when one thread's decoding of it takes
  // no longer than the writing up to its end.
  auto hidden = [&](uint64_t unitBytes) { return PerMiB(unitBytes, kDecodeNsPerMiB) <= writerNs_; };
  if (optimize_ == Optimize::kSize || hidden(folder.bytes)) return LargestChosenLayout();
  if (optimize_ == Optimize::kSpeed) return Segments(archive_writer::kInstallerSegmentSize);
  // The fewest units, up to the reference cores or as many as keep each within
  // kLongestSegment, whose decoding the writing hides; units beyond the cores
  // decode in rounds. When none is few enough, the decoding is the wait
  // whatever the cut, and the shortest wait comes from the small segments: the
  // writer then follows the last units closely instead of writing three
  // quarters of the block after the decoding (measured on one 256 MiB file on
  // 4 cores: 64 MiB segments took 1.44 times as long as 16 MiB ones, 32 MiB
  // segments 1.19 times).
  const uint64_t fewest = std::max<uint64_t>(2, (folder.bytes + kLongestSegment - 1) / kLongestSegment);
  for (uint64_t units = fewest; units <= std::max<uint64_t>(kReferenceCores, fewest); ++units) {
    uint64_t segment = (folder.bytes + units - 1) / units;
    uint64_t rounds = (units + kReferenceCores - 1) / kReferenceCores;
    if (hidden(segment * rounds)) return Segments((segment + kMiB - 1) / kMiB * kMiB);
  }
  return Segments(archive_writer::kInstallerSegmentSize);
}

}  // namespace builder
