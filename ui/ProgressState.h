#pragma once
// The progress record the extraction worker and the progress dialog share. Every
// access holds the one lock for that access alone (one field, or total and
// completed together) and never across a window call, a sleep or a wait, so
// there is no lock order to keep.
#include <cstdint>
#include <windows.h>
#include "base/Sync.h"

class ProgressState {
 public:
  ProgressState() = default;
  ProgressState(const ProgressState&) = delete;
  ProgressState& operator=(const ProgressState&) = delete;

  // Worker side.
  // completed = 0 and total = amount in one hold; no abort test.
  void ResetTotal(uint64_t amount);
  void StoreCompleted(uint64_t amount);
  bool AbortRequested();
  // S_OK, or E_ABORT once the abort was confirmed; while paused, polls every
  // 100 ms without holding the lock.
  HRESULT CheckContinue();

  // Dialog side.
  void ReadAmounts(uint64_t& total, uint64_t& completed);
  bool Paused();
  void SetPaused(bool value);
  void RequestAbort();

 private:
  CriticalSection lock;
  bool abortRequested = false;
  bool paused = false;
  uint64_t total = 1;
  uint64_t completed = 0;
};
