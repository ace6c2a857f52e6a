// The compression settings on the command line, and the progress texts the
// builder writes while it compresses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/builder/CommandOptions.h"
#include "tools/builder/Progress.h"

namespace {

// Runs the option parser, the two progress formatters and the reporter on fixed inputs and
// compares exact results. Each option case is appended to an otherwise complete build command, so
// the compression setting alone decides the outcome. The formatters take bytes done, total and
// seconds as plain numbers, so their texts do not depend on a clock. The reporter writes to a
// temporary file whose position shows whether it printed.
constexpr uint64_t kMiB = 1 << 20, kGiB = 1ull << 30;

TEST(BuilderCompressionOptions, ValuesAndTheirLimits) {
  struct Case {
    std::vector<std::string> args;
    const char* errorHas;  // null: accepted with the values below
    uint32_t level;
    uint64_t blockSize;
    // 0 is the result both without --threads and with an explicit --threads=0.
    unsigned threads;
  };
  // 64K (65,536) and 4G are the accepted ends of the range, and the suffix may be in either case.
  // A readable size outside the range gets the range message. 99999999999999G, about 1.07e23
  // bytes, does not fit in 64 bits and gets the same message as text that is no number.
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
    // The required options are all present, so a refusal can only come from the arguments added
    // below.
    std::vector<std::string> args = {"build", "--stub", "s.exe", "--payload", "p", "--out", "o.exe"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    builder::Invocation inv;
    std::string error;
    bool ok = builder::ParseCommandLine(args, &inv, &error);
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

// The rate is bytes done over seconds, and the time left is the remainder over that rate. For 512
// MiB in 16 s that gives 32 MiB/s and 16 s for the other 512 MiB. For 1 MiB in 10 s the remaining
// 10,239 MiB need 102,390 s, which is 28:26:30.
TEST(BuilderProgress, BarAndLineShowBytesRateAndTimeLeft) {
  struct Case {
    uint64_t done, total;
    double seconds;
    const char* bar;
    const char* line;
  };
  const Case cases[] = {
      // No rate in the first second: nothing to base a time on.
      {0, kGiB, 0.3, "[........................]   0%  0 B / 1.00 GiB  -  --:-- left",
       "compressing: 0% (0 B of 1.00 GiB), -, --:-- left"},
      {512 * kMiB, kGiB, 16, "[############............]  50%  512.0 MiB / 1.00 GiB  32.0 MiB/s  0:16 left",
       "compressing: 50% (512.0 MiB of 1.00 GiB), 32.0 MiB/s, 0:16 left"},
      // Hours when the rate is low.
      {kMiB, 10 * kGiB, 10, "[........................]   0%  1.0 MiB / 10.00 GiB  102.4 KiB/s  28:26:30 left",
       "compressing: 0% (1.0 MiB of 10.00 GiB), 102.4 KiB/s, 28:26:30 left"},
      // More done than announced (a file grew): clamped, never past 100 %.
      {3000, 1000, 2, "[########################] 100%  1000 B / 1000 B  500 B/s  0:00 left",
       "compressing: 100% (1000 B of 1000 B), 500 B/s, 0:00 left"},
      {0, 0, 2, "[########################] 100%  0 B / 0 B  -  --:-- left", "compressing: 100% (0 B of 0 B), -, --:-- left"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(builder::FormatProgressBar(c.done, c.total, c.seconds), c.bar);
    EXPECT_EQ(builder::FormatProgressLine(c.done, c.total, c.seconds), c.line);
  }
}

// A quick build into a log says nothing: no line before the first interval,
// none at the end.
TEST(BuilderProgress, QuickWorkLeavesNoLine) {
  FILE* out = tmpfile();
  ASSERT_TRUE(out);
  builder::ProgressReporter reporter(out, false);
  reporter.Update(10, 100);
  reporter.Update(100, 100);
  reporter.Finish();
  // ftell also counts bytes still in the stream's buffer, so 0 means nothing was written, not
  // merely nothing flushed.
  EXPECT_EQ(ftell(out), 0);
  fclose(out);
}

}  // namespace
