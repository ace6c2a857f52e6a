// The progress bar arithmetic as tables, and the pause and abort handshake of
// the progress record between two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ui/ProgressDialogScale.h"
#include "ui/ProgressState.h"

namespace {

TEST(ProgressBar, RangeShiftKeepsTheUpperBoundAt32768OrBelow) {
  struct Case { uint64_t total; uint64_t shift; int32_t upper; };
  const Case cases[] = {
      {0, 0, 0},
      {1, 0, 1},
      {32768, 0, 32768},
      {32769, 1, 16384},
      {65536, 1, 32768},
      {65537, 1, 32768},
      {65538, 2, 16384},
      {1000000000, 15, 30517},
      {1ull << 32, 17, 32768},
      {(1ull << 32) + 1, 17, 32768},
      {(1ull << 32) + (1ull << 17), 18, 16384},
      {5ull << 32, 20, 20480},
      {~0ull, 49, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    BarScale scale;
    scale.lastPositionSent = 7;
    EXPECT_EQ(ScaleBarRange(scale, c.total), c.upper);
    EXPECT_EQ(scale.rangeShift, c.shift);
    EXPECT_EQ(scale.rangeTotal, c.total);
    EXPECT_EQ(scale.lastPositionSent, ~0ull);
  }
}

// Positions in order against one range: which are sent, and as what bar value.
TEST(ProgressBar, PositionIsSentOnlyWhenItMovedEnough) {
  struct Step { uint64_t position; bool sent; int32_t value; };
  struct Case { const char* name; uint64_t total; std::vector<Step> steps; };
  const uint64_t big = 6ull << 32;  // shift 20; 1/1024 of it is 0x1800000
  const Case cases[] = {
      {"small total: every change is sent", 1000,
       {{0, true, 0}, {1, true, 1}, {2, true, 2}, {2, true, 2}, {1, true, 1}, {1000, true, 1000}}},
      {"1/1024 rule", 1 << 20,
       {{0, true, 0}, {1023, false, 0}, {1024, true, 1024 >> 5}, {2047, false, 0}, {2048, true, 2048 >> 5},
        {100, true, 100 >> 5}, {(1 << 20) + 5, true, ((1 << 20) + 5) >> 5}}},
      {"above 4 GiB", big,
       {{0, true, 0}, {0x17FFFFF, false, 0}, {0x1800000, true, 24}, {0x2FFFFFF, false, 0},
        {0x3000000, true, 48}, {big - 1, true, 24575}, {big, true, 24576}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarScale scale;
    ScaleBarRange(scale, c.total);
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.position);
      uint64_t before = scale.lastPositionSent;
      int32_t value = -1;
      EXPECT_EQ(ScaleBarPosition(scale, s.position, value), s.sent);
      if (s.sent) {
        EXPECT_EQ(value, s.value);
        EXPECT_EQ(scale.lastPositionSent, s.position);
      } else {
        EXPECT_EQ(scale.lastPositionSent, before);
      }
    }
  }
}

TEST(ProgressBar, NewRangeSendsThePositionAtOnce) {
  BarScale scale;
  ScaleBarRange(scale, 1 << 20);
  int32_t value;
  ASSERT_TRUE(ScaleBarPosition(scale, 5000, value));
  ASSERT_FALSE(ScaleBarPosition(scale, 5001, value));
  ScaleBarRange(scale, 1 << 20);
  EXPECT_TRUE(ScaleBarPosition(scale, 5001, value));
}

TEST(ProgressBar, PercentRoundsDownAndTreatsZeroTotalAsOne) {
  struct Case { uint64_t completed, total; int32_t percent; };
  const Case cases[] = {
      {0, 1, 0}, {0, 0, 0}, {3, 0, 300}, {1, 3, 33}, {2, 3, 66}, {999, 1000, 99}, {1000, 1000, 100},
      {(5ull << 32) / 2, 5ull << 32, 50}, {(5ull << 32) - 1, 5ull << 32, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.completed << "/" << c.total);
    EXPECT_EQ(PercentDone(c.completed, c.total), c.percent);
  }
}

// CheckContinue holds the worker while paused and lets it go on No (pause
// cleared) or stop on Yes (abort requested), within about one 100 ms poll.
TEST(ProgressRecord, PausedWorkerResumesOrStops) {
  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "abort" : "resume");
    ProgressState state;
    EXPECT_EQ(state.CheckContinue(), S_OK);
    state.SetPaused(true);
    std::atomic<bool> done(false);
    HRESULT result = 12345;
    std::thread worker([&] {
      result = state.CheckContinue();
      done = true;
    });
    Sleep(250);
    EXPECT_FALSE(done);
    DWORD answered = GetTickCount();
    if (abort)
      state.RequestAbort();
    else
      state.SetPaused(false);
    worker.join();
    EXPECT_LT(GetTickCount() - answered, 1000u);
    EXPECT_EQ(result, abort ? E_ABORT : S_OK);
  }
}

}  // namespace
