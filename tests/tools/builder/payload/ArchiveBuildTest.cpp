// The payload archive: which files go behind the BCJ filter, and the compression
// settings the command line gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tools/builder/cli/CommandOptions.h"
#include "tools/builder/payload/ArchiveBuild.h"
#include "tools/builder/payload/PayloadScan.h"

namespace {

constexpr uint64_t kMiB = 1 << 20, kGiB = 1ull << 30;

TEST(BuilderPayload, PutsOnlyX86CodeBehindTheBcjFilter) {
  struct Case {
    const char* name;
    std::string content;
    bool code;
  };
  const Case cases[] = {
      {"node.exe", builder_test::MinimalPe(512, 0x8664), true},
      {"legacy.DLL", builder_test::MinimalPe(512, 0x014C), true},
      {"driver.sys", builder_test::MinimalPe(512, 0x8664), true},
      {"arm64.exe", builder_test::MinimalPe(512, 0xAA64), false},
      {"notes.exe", "just text, no header at all", false},
      {"image.bin", builder_test::MinimalPe(512, 0x8664), false},
  };
  builder_test::ScratchFolder scratch;
  for (const Case& c : cases) {
    builder_test::WriteFile(scratch / c.name, c.content);
    EXPECT_EQ(builder::IsX86Executable(scratch / c.name), c.code) << c.name;
  }
  // Three code files share one BCJ unit; the rest share one plain unit.
  std::vector<builder::PayloadItem> items;
  builder::Diagnostics d;
  ASSERT_TRUE(builder::ScanPayload(scratch.Path(), &items, &d)) << d.FirstError();
  builder::ArchiveSummary summary;
  ASSERT_TRUE(builder::WritePayloadArchive(items, scratch.Path().parent_path() / (scratch.Path().filename().string() + ".7z"),
                                           builder::CompressionSettings(), &d, &summary)) << d.FirstError();
  std::filesystem::remove(scratch.Path().parent_path() / (scratch.Path().filename().string() + ".7z"));
  EXPECT_EQ(summary.files, 6u);
  EXPECT_EQ(summary.codeFiles, 3u);
  EXPECT_EQ(summary.compressionUnits, 2u);
  EXPECT_EQ(summary.bcjUnits, 1u);
}

TEST(BuilderCompressionOptions, ValuesAndTheirLimits) {
  struct Case {
    std::vector<std::string> args;
    const char* errorHas;  // null: accepted with the values below
    uint32_t level;
    uint64_t blockSize;
    unsigned threads;
  };
  const Case cases[] = {
      {{}, nullptr, builder::kDefaultLevel, builder::kDefaultBlockSize, 0},
      {{"--level", "9", "--block-size", "64K", "--threads", "3"}, nullptr, 9, 64 << 10, 3},
      {{"--level=0", "--block-size=4g", "--threads=0"}, nullptr, 0, 4 * kGiB, 0},
      {{"--block-size", "100000"}, nullptr, builder::kDefaultLevel, 100000, 0},
      {{"--block-size", "48m"}, nullptr, builder::kDefaultLevel, 48 * kMiB, 0},
      {{"--level", "10"}, "--level: a level is 0 to 9, not \"10\"", 0, 0, 0},
      {{"--level", "-1"}, "a level is 0 to 9", 0, 0, 0},
      {{"--level", ""}, "a level is 0 to 9", 0, 0, 0},
      {{"--block-size", "63K"}, "--block-size: a block size is 64K to 4G, not 63K", 0, 0, 0},
      {{"--block-size", "5G"}, "a block size is 64K to 4G", 0, 0, 0},
      {{"--block-size", "99999999999999G"}, "a block size is a number of bytes", 0, 0, 0},
      {{"--block-size", "32MiB"}, "a block size is a number of bytes", 0, 0, 0},
      {{"--block-size", "M"}, "a block size is a number of bytes", 0, 0, 0},
      {{"--threads", "257"}, "--threads: threads are 1 to 256", 0, 0, 0},
      {{"--threads", "two"}, "threads are 1 to 256", 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"build", "--stub", "s.exe", "--payload", "p", "--out", "o.exe"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    builder::Invocation inv;
    builder::Diagnostics d;
    bool ok = builder::ParseCommandLine(args, &inv, &d);
    const std::string& error = d.FirstError();
    std::string line = c.args.empty() ? "(none)" : c.args[0];
    if (!c.errorHas) {
      ASSERT_TRUE(ok) << line << ": " << error;
      EXPECT_EQ(inv.build.compression.level, c.level) << line;
      EXPECT_EQ(inv.build.compression.blockSize, c.blockSize) << line;
      EXPECT_EQ(inv.build.compression.threads, c.threads) << line;
    } else {
      EXPECT_FALSE(ok) << line;
      EXPECT_NE(error.find(c.errorHas), std::string::npos) << line << ": " << error;
    }
  }
}

}  // namespace
