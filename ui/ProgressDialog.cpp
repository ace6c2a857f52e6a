/*
 * Runs the dialog's side of an extraction. InitDialog releases a worker waiting in SignalFinished;
 * from then on each timer tick reads the amounts from the shared ProgressState and updates the bar
 * and the caption. Cancel pauses that state while it asks, then may request the abort. The
 * worker's close message ends the dialog, at once or after an open abort question is answered.
 */
#include "ui/ProgressDialog.h"

#include <commctrl.h>
#include "resources/ResourceIds.h"
#include "ui/Messages.h"
#include "ui/Module.h"

namespace {

const UINT_PTR kTickTimer = 3;
const UINT kTickMs = 100;

void AppendDecimal(WideString& text, uint32_t value) {
  // Ten digits hold the largest uint32_t, 4294967295. They are produced last digit first, hence
  // the reversed copy below.
  WChar digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<WChar>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) text += digits[--n];
}

}  // namespace

ExtractProgressDialog::ExtractProgressDialog() { readyError = readyEvent.Create(true); }

ExtractProgressDialog::~ExtractProgressDialog() = default;

void ExtractProgressDialog::SignalFinished() {
  readyEvent.Wait();
  // window is written before the event is set (InitDialog) and never after, so
  // reading it here, after the wait, needs no lock.
  if (window) PostMessageW(window, WM_PROGRESS_CLOSE, 0, 0);
}

void ExtractProgressDialog::ReleaseWithoutWindow() {
  if (!window) readyEvent.Set();
}

bool ExtractProgressDialog::InitDialog() {
  // No real total equals this, so the first tick sets the bar's range; the -1 below likewise makes
  // it write the caption.
  bar.rangeTotal = ~uint64_t(0);
  lastPercent = -1;
  readyEvent.Set();
  progressBar = GetDlgItem(window, IDC_PROGRESS_BAR);
  if (iconId >= 0) {
    HICON icon = LoadIconW(GetModuleInstance(), MAKEINTRESOURCEW(iconId & 0xFFFF));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  }
  timerId = SetTimer(window, kTickTimer, kTickMs, nullptr);
  SetWindowTextW(window, title.Ptr());
  return true;
}

void ExtractProgressDialog::SetBarRange(uint64_t total) {
  int32_t upper = ScaleBarRange(bar, total);
  SendMessageW(progressBar, PBM_SETRANGE32, 0, upper);
}

void ExtractProgressDialog::SetBarPosition(uint64_t position) {
  int32_t value;
  if (ScaleBarPosition(bar, position, value)) SendMessageW(progressBar, PBM_SETPOS, value, 0);
}

bool ExtractProgressDialog::HandleTimer(WPARAM, LPARAM) {
  // While the abort question is open the bar and caption stand still.
  if (progress.Paused()) return true;
  uint64_t total, completed;
  progress.ReadAmounts(total, completed);
  // The range goes first: ScaleBarRange sets the shift and total that ScaleBarPosition works with.
  if (total != bar.rangeTotal) SetBarRange(total);
  SetBarPosition(completed);
  int32_t percent = PercentDone(completed, total);
  if (percent != lastPercent) {
    WideString caption;
    AppendDecimal(caption, static_cast<uint32_t>(percent));
    caption += WTEXT("% ");
    caption += title;
    SetWindowTextW(window, caption.Ptr());
    lastPercent = percent;
  }
  return true;
}

bool ExtractProgressDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PROGRESS_CLOSE) {
    KillTimer(window, timerId);
    timerId = 0;
    if (!confirmOpen) {
      EndDialog(window, 0);
      return true;
    }
    // The question's own message loop delivered this; end once it is answered.
    closeDeferred = true;
  }
  return ResourceDialog::HandleMessage(message, wParam, lParam);
}

bool ExtractProgressDialog::HandleButton(uint32_t id, LPARAM lParam) {
  if (id != IDCANCEL) return ResourceDialog::HandleButton(id, lParam);
  // The earlier pause state is restored after the answer, so a pause already in force outlasts the
  // question.
  bool wasPaused = progress.Paused();
  progress.SetPaused(true);
  confirmOpen = true;
  int answer = MessageBoxW(window, AbortQuestionText, AbortQuestionCaption, AbortQuestionFlags);
  confirmOpen = false;
  progress.SetPaused(wasPaused);
  // A failed box (0) counts as Yes: the user asked to cancel.
  if (answer != IDNO) ResourceDialog::HandleButton(IDCANCEL, lParam);
  // The worker finished while the question was open: HandleMessage has already stopped the timer
  // and left the ending to this line, whatever the answer.
  if (closeDeferred) EndDialog(window, 0);
  return true;
}

void ExtractProgressDialog::HandleCancelButton() { progress.RequestAbort(); }

// Result 8 tells this ending from the 0 of a finished worker.
void ExtractProgressDialog::HandleCloseButton() { EndDialog(window, 8); }
