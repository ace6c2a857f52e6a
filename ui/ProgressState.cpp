#include "ui/ProgressState.h"

void ProgressState::ResetTotal(uint64_t amount) {
  ScopedLock hold(lock);
  completed = 0;
  total = amount;
}

void ProgressState::StoreCompleted(uint64_t amount) {
  ScopedLock hold(lock);
  completed = amount;
}

bool ProgressState::AbortRequested() {
  ScopedLock hold(lock);
  return abortRequested;
}

HRESULT ProgressState::CheckContinue() {
  // The abort is tested before the pause on every pass, so a worker held by the
  // open question stops within one poll after the user answers Yes.
  for (;;) {
    if (AbortRequested()) return E_ABORT;
    if (!Paused()) return S_OK;
    Sleep(100);
  }
}

void ProgressState::ReadAmounts(uint64_t& totalOut, uint64_t& completedOut) {
  ScopedLock hold(lock);
  totalOut = total;
  completedOut = completed;
}

bool ProgressState::Paused() {
  ScopedLock hold(lock);
  return paused;
}

void ProgressState::SetPaused(bool value) {
  ScopedLock hold(lock);
  paused = value;
}

void ProgressState::RequestAbort() {
  ScopedLock hold(lock);
  abortRequested = true;
}
