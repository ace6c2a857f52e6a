/*
 * Fits 64-bit byte counts to the bar's 32-bit range and limits how often it moves.
 */
#include "ui/ProgressDialogScale.h"

int32_t ScaleBarRange(BarScale& scale, uint64_t total) {
  scale.lastPositionSent = ~uint64_t(0);
  scale.rangeTotal = total;
  scale.rangeShift = 0;
  while ((total >> scale.rangeShift) > 32768) ++scale.rangeShift;
  return static_cast<int32_t>(total >> scale.rangeShift);
}

bool ScaleBarPosition(BarScale& scale, uint64_t position, int32_t& barValue) {
  // For a total of 100000 (shift 2, range 25000) forward steps under 97 bytes are skipped; after
  // ScaleBarRange the all-ones lastPositionSent lets the first position through.
  bool send = position >= scale.rangeTotal || position <= scale.lastPositionSent ||
              position - scale.lastPositionSent >= (scale.rangeTotal >> 10);
  if (!send) return false;
  barValue = static_cast<int32_t>(position >> scale.rangeShift);
  scale.lastPositionSent = position;
  return true;
}

int32_t PercentDone(uint64_t completed, uint64_t total) {
  uint64_t divisor = total == 0 ? 1 : total;
  return static_cast<int32_t>(completed * 100 / divisor);
}
