// The compression memory budget: its command-line values, what a level costs a
// thread, and a build that keeps within it without changing the installer.
#include <gtest/gtest.h>
#include <lzma.h>

#include <string>
#include <vector>

#include "archive/writer/ArchiveWriter.h"
#include "archive/writer/EncodeMemory.h"
#include "tests/tools/builder/BuildFixture.h"
#include "tools/builder/payload/ArchiveBuild.h"
#include "tools/builder/payload/MemoryBudget.h"
#include "tools/builder/support/Text.h"

namespace {

constexpr uint64_t kMiB = 1 << 20, kGiB = 1ull << 30;

TEST(BuilderMemoryBudget, ValuesScriptsWrite) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t bytes;
    unsigned percent;
  };
  const Case cases[] = {
      {"512MiB", true, 512 * kMiB, 0}, {"2GiB", true, 2 * kGiB, 0}, {"2G", true, 2 * kGiB, 0},
      {"300m", true, 300 * kMiB, 0},   {"64KB", true, 64 << 10, 0}, {"1048576", true, kMiB, 0},
      {"50%", true, 0, 50},            {"100%", true, 0, 100},      {"0%", false, 0, 0},
      {"101%", false, 0, 0},           {"0", false, 0, 0},          {"", false, 0, 0},
      {"2.5G", false, 0, 0},           {"-1G", false, 0, 0},        {"5 GiB", false, 0, 0},
      {"5Gb2", false, 0, 0},           {"9999999999999G", false, 0, 0},
  };
  for (const Case& c : cases) {
    builder::MemoryLimit limit;
    builder::Diagnostics d;
    EXPECT_EQ(builder::ParseMemoryLimit(c.text, &limit, &d), c.ok) << c.text;
    const std::string& error = d.FirstError();
    if (!c.ok) {
      EXPECT_NE(error.find(c.text), std::string::npos) << c.text << ": " << error;
      continue;
    }
    EXPECT_EQ(limit.bytes, c.bytes) << c.text;
    EXPECT_EQ(limit.percent, c.percent) << c.text;
  }
  // A share needs the physical memory; the default is a quarter of it.
  EXPECT_EQ(builder::MemoryBudgetBytes(builder::MemoryLimit{0, 50}, 8 * kGiB), 4 * kGiB);
  EXPECT_EQ(builder::MemoryBudgetBytes(builder::MemoryLimit(), 8 * kGiB), 2 * kGiB);
  EXPECT_EQ(builder::MemoryBudgetBytes(builder::MemoryLimit{kMiB, 0}, 8 * kGiB), kMiB);
  EXPECT_EQ(builder::MemoryBudgetBytes(builder::MemoryLimit(), 0), UINT64_MAX);
}

TEST(BuilderMemoryBudget, ALevelCostsItsEncoderAndItsSegments) {
  // Large payloads: every unit is a 16 MiB segment with a 16 MiB dictionary,
  // so the match finder decides (hash chains up to level 3, binary trees above).
  const uint64_t big = 1ull << 30;
  const uint64_t segment = archive_writer::kInstallerSegmentSize;
  builder::CompressionMemory fast = builder::CompressionMemoryFor(0, segment, big),
                             best = builder::CompressionMemoryFor(9, segment, big);
  EXPECT_GT(best.perThread, fast.perThread);
  EXPECT_EQ(builder::CompressionMemoryFor(6, segment, big).perThread, best.perThread);
  // Each thread holds its segment and two output buffers beside its encoder.
  archive_writer::WriterOptions layout;
  layout.fitDictionaries = true;
  archive_writer::UseInstallerLayout(&layout, segment);
  archive_writer::EncodeMemory plain =
      archive_writer::EstimateEncodeMemory(archive_writer::MethodChain::Lzma2(9), big, layout);
  EXPECT_GE(best.perThread, plain.encoder + 3 * 16 * kMiB);
  EXPECT_LT(best.perThread, plain.encoder + 4 * 16 * kMiB);
  // A small payload has one small unit, and a dictionary to match.
  EXPECT_LT(builder::CompressionMemoryFor(9, segment, 100 << 10).perThread, 16 * kMiB);

  builder::CompressionMemory m{100 * kMiB, 20 * kMiB};
  EXPECT_EQ(builder::ThreadsWithin(m, 1000 * kMiB, 16), 9u);
  EXPECT_EQ(builder::ThreadsWithin(m, 1000 * kMiB, 4), 4u);
  EXPECT_EQ(builder::ThreadsWithin(m, 120 * kMiB, 4), 1u);
  EXPECT_EQ(builder::ThreadsWithin(m, 120 * kMiB - 1, 4), 0u);
  EXPECT_EQ(builder::ThreadsWithin(m, UINT64_MAX, 4), 4u);
}

// liblzma's own figure for level 6's encoder with a dictionary of that size.
uint64_t Level6Encoder(uint32_t dictionary) {
  lzma_options_lzma lzma{};
  lzma_lzma_preset(&lzma, 6);
  lzma.dict_size = dictionary;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
  return lzma_raw_encoder_memusage(filters);
}

// On a large payload in 128 MiB blocks a thread holds its encoder, with the
// dictionary the segment size brings, and three segment buffers; without
// segments, or with segments larger than any block, it streams and holds
// about a read buffer beside the encoder.
TEST(BuilderMemoryBudget, TheSegmentSizeSetsWhatAThreadHolds) {
  // A unit larger than a piece is coded in 48 MiB pieces, each held with the
  // window before it (up to the dictionary and kInstallerPrimeSize) and its output: one a
  // thread, and one waiting, which the build's own thread counts.
  struct Case {
    const char* name;
    uint64_t segmentSize;
    uint32_t dictionary;
    uint64_t buffers;  // a segment's buffers; 0: none
    uint64_t window;   // bytes before a piece; 0: no pieces
  };
  const Case cases[] = {
      {"no segments: 128 MiB in pieces", 0, 8 << 20, 0, 8 * kMiB},
      {"1M", kMiB, 1 << 20, kMiB, 0},
      {"16M", 16 * kMiB, 16 << 20, 16 * kMiB, 0},
      {"64M in two pieces", 64 * kMiB, 64 << 20, 0, 16 * kMiB},
      {"1G, never cut from 128 MiB blocks", kGiB, 64 << 20, 0, archive_writer::kInstallerPrimeSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    builder::CompressionMemory m = builder::CompressionMemoryFor(6, c.segmentSize, 128 * kMiB);
    uint64_t encoder = Level6Encoder(c.dictionary);
    ASSERT_GT(m.perThread, encoder);
    if (c.buffers) {
      EXPECT_GE(m.perThread - encoder, 3 * c.buffers);
      EXPECT_LT(m.perThread - encoder, 3 * c.buffers + c.buffers / 8 + kMiB);
      EXPECT_GE(m.calling, c.buffers);
    } else {
      uint64_t piece = 48 * kMiB, held = c.window + piece;
      EXPECT_GE(m.perThread - encoder, held + piece);
      EXPECT_LT(m.perThread - encoder, held + piece + piece / 8 + kMiB);
      EXPECT_GE(m.calling, 2 * held + piece);
      EXPECT_LT(m.calling, 2 * held + piece + piece / 8 + 2 * kMiB);
    }
  }
}

using builder_test::BuilderBuild;
using builder_test::ReadFile;
using builder_test::WriteFile;

// Segments past the first 64 MiB the stub looks for a reset in are built as
// asked, with a word that the stub decodes each block on one thread.
TEST_F(BuilderBuild, SegmentsTooLongForTheStubToSplitAreSaidSo) {
  WriteFile(scratch_ / "payload/a.txt", "alpha\n");
  std::string error;
  std::vector<std::string> notes;
  builder::BuildReport report;
  for (uint64_t size : {64 * kMiB, 64 * kMiB + 1, kGiB}) {
    SCOPED_TRACE(size);
    options_.compression.segmentSize = size;
    notes.clear();
    ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes, &report)) << error;
    if (size <= 64 * kMiB) {
      EXPECT_TRUE(notes.empty()) << size;
    } else {
      ASSERT_EQ(notes.size(), 1u) << size;
      EXPECT_NE(notes[0].find("the stub splits a stream only at a segment's end within its first 64.0 MiB, so it "
                              "decodes each block on one thread"),
                std::string::npos)
          << notes[0];
    }
  }
}

TEST_F(BuilderBuild, TheBudgetLimitsThreadsNeverTheBytes) {
  std::string text;
  for (int i = 0; text.size() < (40 << 10); ++i) text += "render node " + std::to_string(i * 7919 % 1000) + "\n";
  for (int i = 0; i < 5; ++i) WriteFile(scratch_ / ("payload/data/part" + std::to_string(i) + ".txt"), text + char('a' + i));
  options_.compression.blockSize = 64 << 10;
  options_.compression.threads = 4;
  std::string error;
  std::vector<std::string> notes;
  builder::BuildReport report;
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes, &report)) << error;
  EXPECT_EQ(report.threads, 4u);
  EXPECT_TRUE(notes.empty());
  const std::string unlimited = ReadFile(options_.out);

  // Room for one thread: the build says so and writes the same bytes.
  // No block holds more than its 64 KiB.
  builder::CompressionMemory memory =
      builder::CompressionMemoryFor(options_.compression.level, builder::kDefaultSegmentSize, 64 << 10);
  options_.compression.memory.bytes = memory.For(1) + memory.perThread / 2;
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes, &report)) << error;
  EXPECT_EQ(report.threads, 1u);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("--threads 4: compressing on 1 thread to stay within the memory budget"), std::string::npos)
      << notes[0];
  EXPECT_TRUE(ReadFile(options_.out) == unlimited);

  // Not even one: an error naming the need, before anything is written.
  std::filesystem::remove(options_.out);
  options_.compression.memory.bytes = memory.For(1) - 1;
  EXPECT_FALSE(builder_test::BuildInstaller(options_, &error, &notes, &report));
  EXPECT_NE(error.find("compressing at level 6 with a window of up to 64.0 MiB needs " +
                       builder::FormatBytes(memory.For(1)) + " with one thread"),
            std::string::npos)
      << error;
  EXPECT_TRUE(OutputFolder().empty());
}

}  // namespace
