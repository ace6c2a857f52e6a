// The progress texts the builder writes while it compresses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tools/builder/cli/Progress.h"

namespace {

constexpr uint64_t kMiB = 1 << 20, kGiB = 1ull << 30;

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
  EXPECT_EQ(ftell(out), 0);
  fclose(out);
}

// A bar drawn in place leaves its line open; an interrupt's clean-up ends it
// once, so what follows (the shell's prompt) starts on a line of its own.
TEST(BuilderProgress, AnInterruptEndsTheBarsOpenLine) {
  FILE* out = tmpfile();
  ASSERT_TRUE(out);
  auto text = [&] {
    std::string all(size_t(ftell(out)), '\0');
    rewind(out);
    all.resize(fread(&all[0], 1, all.size(), out));
    fseek(out, 0, SEEK_END);
    return all;
  };
  {
    builder::ProgressReporter reporter(out, true);
    reporter.Update(10, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    reporter.Update(50, 100);
    ASSERT_FALSE(text().empty());
    EXPECT_NE(text().back(), '\n');
    builder::EndOpenProgressLine();
    EXPECT_EQ(text().back(), '\n');
    size_t length = text().size();
    builder::EndOpenProgressLine();
    EXPECT_EQ(text().size(), length);
    reporter.Finish();
  }
  // A finished bar has its line end already.
  size_t length = text().size();
  builder::EndOpenProgressLine();
  EXPECT_EQ(text().size(), length);
  fclose(out);
}

}  // namespace
