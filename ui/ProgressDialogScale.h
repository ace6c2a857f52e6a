#pragma once
// The progress bar's arithmetic, kept apart from the window calls so it can be
// checked as plain tables. Byte counts are 64-bit; the bar's range stays at
// 32768 or below by shifting them right, so any total fits the control.
#include <cstdint>

struct BarScale {
  uint64_t rangeShift = 0;                  // bits the counts are shifted right by
  uint64_t lastPositionSent = ~uint64_t(0); // all bits set: nothing sent since the range
  uint64_t rangeTotal = ~uint64_t(0);       // the total the range was last set for
};

// Sets the scale for a new total and returns the bar's upper bound.
int32_t ScaleBarRange(BarScale& scale, uint64_t total);

// Decides whether position is worth sending: it reached the end, went back or
// stayed, or moved by at least 1/1024 of the total. When it is, stores it as sent
// and gives the bar value; otherwise returns false and keeps the scale.
bool ScaleBarPosition(BarScale& scale, uint64_t position, int32_t& barValue);

// completed * 100 / total (total 0 counts as 1), unsigned, rounded down, then
// taken as a signed 32-bit value.
int32_t PercentDone(uint64_t completed, uint64_t total);
