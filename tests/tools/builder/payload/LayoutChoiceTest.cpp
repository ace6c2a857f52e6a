// The layout chosen from the payload's shape: blocks in folder order, each
// cut into segments only where one thread's decoding of it would outlast the
// file calls up to its end on the reference machine.
#include <gtest/gtest.h>

#include <vector>

#include "tools/builder/payload/LayoutChoice.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;

struct Block {
  size_t files;
  uint64_t bytes;
};

TEST(BuilderLayoutChoice, PayloadShapesToSegmentsAndWindows) {
  using builder::Optimize;
  struct Case {
    const char* name;
    Optimize optimize;
    std::vector<Block> blocks;                  // in folder order
    std::vector<uint64_t> segmentSizes;         // chosen for each (0: one stream)
  };
  const Case cases[] = {
      // File calls are the wait: one stream, the largest window.
      {"10,000 small files", Optimize::kBalanced, {{10000, 45 * kMiB}}, {0}},
      {"the bench payload: plain files, then x86 code after them", Optimize::kBalanced,
       {{5900, 216 * kMiB}, {326, 40 * kMiB}}, {0, 0}},
      // Decoding is the wait: the fewest units whose decoding the writing hides...
      {"1,000 files of 100 KiB: two segments hide behind their writing", Optimize::kBalanced,
       {{1000, 98 * kMiB}}, {49 * kMiB}},
      {"x86 code first, then files whose writing hides it", Optimize::kBalanced,
       {{1000, 98 * kMiB}, {10000, 20 * kMiB}}, {49 * kMiB, 0}},
      {"300 files of 330 KiB: four segments, rounded up to whole MiB", Optimize::kBalanced, {{300, 98 * kMiB}},
       {25 * kMiB}},
      // Two 150 MiB segments would hide too, but the stub splits a stream only
      // at a reset within its first 64 MiB: five of 60 MiB, in two rounds.
      {"3,000 files in 300 MiB: segments the stub splits", Optimize::kBalanced, {{3000, 300 * kMiB}},
       {60 * kMiB}},
      // ...or, when none is few enough, the small segments of the fastest decoding.
      {"one 256 MiB file", Optimize::kBalanced, {{1, 256 * kMiB}}, {16 * kMiB}},
      {"five files of 500 KiB", Optimize::kBalanced, {{5, 2500 << 10}}, {16 * kMiB}},
      {"one 256 MiB file for speed", Optimize::kSpeed, {{1, 256 * kMiB}}, {16 * kMiB}},
      {"small files for speed: still one stream", Optimize::kSpeed, {{10000, 45 * kMiB}}, {0}},
      {"one 256 MiB file for size", Optimize::kSize, {{1, 256 * kMiB}}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    builder::LayoutChooser chooser(c.optimize);
    ASSERT_EQ(c.blocks.size(), c.segmentSizes.size());
    for (size_t b = 0; b < c.blocks.size(); ++b) {
      archive_writer::FolderShape shape{archive_writer::MethodChain::Lzma2(), c.blocks[b].files, c.blocks[b].bytes};
      archive_writer::FolderLayout layout = chooser.Next(shape);
      EXPECT_EQ(layout.segmentSize, c.segmentSizes[b]) << "block " << b;
      // The window: as large as a segment, up to the 64 MiB the stub's rule allows.
      uint64_t window = c.segmentSizes[b] == 0 ? 64 * kMiB : std::min<uint64_t>(c.segmentSizes[b], 64 * kMiB);
      EXPECT_EQ(layout.minDictionary, window) << "block " << b;
    }
  }
}

}  // namespace
