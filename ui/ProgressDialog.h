#pragma once
// The extraction's modal progress dialog (template 97): the caption shows
// "N% <title>", the bar follows the completed byte count, and Cancel asks
// "Abort Install" before it requests the abort. The worker never touches the
// window: it writes ProgressState and, when done, posts WM_PROGRESS_CLOSE; the
// dialog polls the record on a 100 ms timer.
#include <windows.h>
#include <cstdint>
#include "base/Strings.h"
#include "base/Sync.h"
#include "ui/ProgressDialogScale.h"
#include "ui/ProgressState.h"
#include "ui/ResourceDialog.h"

// Posted by the worker once its work is done; the only way the dialog ends.
const UINT WM_PROGRESS_CLOSE = WM_APP + 1;

class ExtractProgressDialog : public ResourceDialog {
 public:
  ExtractProgressDialog();
  ~ExtractProgressDialog() override;

  // 0 when the ready event was created with the object, else the system's code.
  // The owner checks it before it starts a worker that would wait on the event.
  uint32_t ReadyEventError() const { return readyError; }

  void SetIconId(int32_t id) { iconId = id; }
  void SetTitle(const WideString& text) { title = text; }
  ProgressState& Progress() { return progress; }

  // Worker side, its last step: waits until the dialog has started, then posts
  // WM_PROGRESS_CLOSE to it.
  void SignalFinished();

  // Owner side, after RunModal: a dialog that could not be created never sets
  // the ready event, so the worker's SignalFinished would wait forever and the
  // owner's join with it. This lets the worker pass without posting anything.
  // Does nothing when the dialog did start.
  void ReleaseWithoutWindow();

  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool InitDialog() override;
  bool HandleButton(uint32_t id, LPARAM lParam) override;
  void HandleCancelButton() override;
  void HandleCloseButton() override;
  bool HandleTimer(WPARAM timerId, LPARAM lParam) override;

 private:
  void SetBarRange(uint64_t total);
  void SetBarPosition(uint64_t position);

  UINT_PTR timerId = 0;
  WideString title;
  BarScale bar;  // rangeShift, lastPositionSent, rangeTotal
  HWND progressBar = nullptr;
  int32_t lastPercent = -1;
  bool confirmOpen = false;
  bool closeDeferred = false;
  EventHandle readyEvent;
  uint32_t readyError = 0;
  ProgressState progress;
  int32_t iconId = -1;
};
