// The progress dialog in this process, from template 97 of the stub's resources:
// the test thread runs it modally, a second thread plays the worker and the user
// (reads the caption and bar, presses Cancel, answers the question).
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <thread>

#include "resources/ResourceIds.h"
#include "ui/Module.h"
#include "ui/ProgressDialog.h"

namespace {

struct Found {
  DWORD thread;
  std::wstring caption;  // empty: the progress dialog (it has the bar)
  HWND window;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  Found* f = reinterpret_cast<Found*>(param);
  wchar_t cls[64] = {0};
  GetClassNameW(window, cls, 64);
  if (std::wstring(cls) != L"#32770" || !IsWindowVisible(window)) return TRUE;
  bool hasBar = GetDlgItem(window, IDC_PROGRESS_BAR) != nullptr;
  wchar_t caption[256] = {0};
  GetWindowTextW(window, caption, 256);
  if (f->caption.empty() ? hasBar : (!hasBar && f->caption == caption)) {
    f->window = window;
    return FALSE;
  }
  return TRUE;
}

// Waits up to 5 s for a visible dialog of the given thread.
HWND WaitForWindow(DWORD thread, const std::wstring& caption = L"") {
  for (int i = 0; i < 500; ++i) {
    Found f{thread, caption, nullptr};
    EnumThreadWindows(thread, MatchWindow, reinterpret_cast<LPARAM>(&f));
    if (f.window) return f.window;
    Sleep(10);
  }
  return nullptr;
}

std::wstring CaptionOf(HWND window) {
  wchar_t text[256] = {0};
  GetWindowTextW(window, text, 256);
  return text;
}

// Waits up to 3 s for the caption.
bool WaitForCaption(HWND window, const std::wstring& expected) {
  for (int i = 0; i < 300; ++i) {
    if (CaptionOf(window) == expected) return true;
    Sleep(10);
  }
  ADD_FAILURE() << "caption stayed \"" << std::string(CaptionOf(window).begin(), CaptionOf(window).end())
                << "\"";
  return false;
}

bool WaitGone(HWND window) {
  for (int i = 0; i < 300 && IsWindow(window) && IsWindowVisible(window); ++i) Sleep(10);
  return !IsWindow(window) || !IsWindowVisible(window);
}

void Click(HWND dialog, int id) { PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Runs the dialog modally on this thread while script runs on another; the
// script's end always lets the dialog close, so a failed check cannot hang.
INT_PTR RunWithScript(ExtractProgressDialog& dialog, UINT templateId,
                      const std::function<void(DWORD dialogThread)>& script) {
  SetModuleInstance(GetModuleHandleW(nullptr));
  dialog.SetIconId(IDI_APP);
  dialog.SetTitle(WideString(L"Extracting"));
  DWORD self = GetCurrentThreadId();
  std::thread worker([&] {
    script(self);
    dialog.SignalFinished();
  });
  INT_PTR result = dialog.RunModal(templateId, nullptr);
  dialog.ReleaseWithoutWindow();
  worker.join();
  return result;
}

TEST(ProgressDialog, CaptionAndBarFollowTheRecord) {
  ExtractProgressDialog dialog;
  ProgressState& p = dialog.Progress();
  // Held paused, the ticks leave the caption as InitDialog set it.
  p.SetPaused(true);
  INT_PTR result = RunWithScript(dialog, IDD_PROGRESS, [&](DWORD thread) {
    HWND w = WaitForWindow(thread);
    ASSERT_NE(w, nullptr);
    HWND bar = GetDlgItem(w, IDC_PROGRESS_BAR);
    Sleep(250);
    EXPECT_EQ(CaptionOf(w), L"Extracting");
    EXPECT_NE(SendMessageW(w, WM_GETICON, ICON_BIG, 0), 0);
    p.SetPaused(false);
    // Nothing reported yet: total 1, completed 0.
    if (!WaitForCaption(w, L"0% Extracting")) return;
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 1);
    p.ResetTotal(1000);
    p.StoreCompleted(450);
    if (!WaitForCaption(w, L"45% Extracting")) return;
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 1000);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 450);
    // Above 4 GiB the counts are shifted (by 20 here) to fit the bar.
    p.ResetTotal(5ull << 32);
    p.StoreCompleted(5ull << 31);
    if (!WaitForCaption(w, L"50% Extracting")) return;
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 20480);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 10240);
    p.StoreCompleted(5ull << 32);
    WaitForCaption(w, L"100% Extracting");
  });
  EXPECT_EQ(result, 0);
}

TEST(ProgressDialog, CancelAsksFirstAndNoGoesOn) {
  ExtractProgressDialog dialog;
  ProgressState& p = dialog.Progress();
  INT_PTR result = RunWithScript(dialog, IDD_PROGRESS, [&](DWORD thread) {
    HWND w = WaitForWindow(thread);
    ASSERT_NE(w, nullptr);
    for (int answer : {IDNO, IDYES}) {
      Click(w, IDCANCEL);
      HWND box = WaitForWindow(thread, L"Abort Install");
      ASSERT_NE(box, nullptr);
      wchar_t text[256] = {0};
      GetDlgItemTextW(box, 0xFFFF, text, 256);
      EXPECT_STREQ(text, L"Are you sure you want to abort the installation?");
      // No is the default button.
      EXPECT_EQ(GetWindowLongW(GetDlgItem(box, IDNO), GWL_STYLE) & 0xF, BS_DEFPUSHBUTTON);
      EXPECT_EQ(GetWindowLongW(GetDlgItem(box, IDYES), GWL_STYLE) & 0xF, BS_PUSHBUTTON);
      EXPECT_FALSE(IsWindowEnabled(w));  // the dialog owns the box
      EXPECT_TRUE(p.Paused());
      Click(box, answer);
      ASSERT_TRUE(WaitGone(box));
      Sleep(150);
      EXPECT_FALSE(p.Paused());
      EXPECT_EQ(p.AbortRequested(), answer == IDYES);
      // After Yes the dialog still waits for the worker to finish.
      EXPECT_TRUE(IsWindowVisible(w));
    }
  });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(dialog.Progress().AbortRequested());
}

// The worker finishing while the question is open: the dialog ends as soon as
// the question is answered, whatever the answer.
TEST(ProgressDialog, FinishDuringTheQuestionEndsAfterTheAnswer) {
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDNO ? "No" : "Yes");
    ExtractProgressDialog dialog;
    HWND shown = nullptr;
    DWORD answeredAt = 0;
    INT_PTR result = RunWithScript(dialog, IDD_PROGRESS, [&](DWORD thread) {
      shown = WaitForWindow(thread);
      ASSERT_NE(shown, nullptr);
      Click(shown, IDCANCEL);
      HWND box = WaitForWindow(thread, L"Abort Install");
      ASSERT_NE(box, nullptr);
      dialog.SignalFinished();
      Sleep(300);
      EXPECT_TRUE(IsWindow(shown));
      answeredAt = GetTickCount();
      Click(box, answer);
      // Before the script's end posts another close message.
      EXPECT_TRUE(WaitGone(shown));
    });
    EXPECT_EQ(result, 0);
    EXPECT_LT(GetTickCount() - answeredAt, 2000u);
    EXPECT_EQ(dialog.Progress().AbortRequested(), answer == IDYES);
  }
}

// DialogBoxParamW fails (here: a template that does not exist). The worker's
// close handshake must not wait for a dialog that never started.
TEST(ProgressDialog, DialogThatCannotBeCreatedDoesNotHoldTheWorker) {
  ExtractProgressDialog dialog;
  bool workerRan = false;
  INT_PTR result = RunWithScript(dialog, 9999, [&](DWORD) { workerRan = true; });
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(workerRan);
}

}  // namespace
