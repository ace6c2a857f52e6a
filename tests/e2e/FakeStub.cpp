// A stand-in installer for the bench's own tests: it runs the actions its
// command line names, one after the other, so a test knows exactly which
// windows to expect.
//   box FLAGS CAPTION TEXT   MessageBoxW; the exit code becomes its answer
//   progress MS TITLE        progress dialog for MS milliseconds; Cancel asks
//                            "Stop?" and Yes ends it with exit code 2
//   mktemp                   creates %TMP%\7zS0BADF00D and removes it at the end
//   litter                   leaves the file %TMP%\litter.txt behind
//   hang                     never ends
//   exit N                   the exit code becomes N
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>

namespace {

struct ProgressRun {
  DWORD durationMs;
  std::wstring title;
  ULONGLONG start;
  int result;
};

INT_PTR CALLBACK ProgressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  ProgressRun* run = reinterpret_cast<ProgressRun*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
      run = reinterpret_cast<ProgressRun*>(lParam);
      run->start = GetTickCount64();
      SendDlgItemMessageW(dialog, 100, PBM_SETRANGE32, 0, 100);
      SetWindowTextW(dialog, run->title.c_str());
      SetTimer(dialog, 3, 50, nullptr);
      return TRUE;
    case WM_TIMER: {
      ULONGLONG elapsed = GetTickCount64() - run->start;
      int percent = elapsed >= run->durationMs ? 100 : int(elapsed * 100 / run->durationMs);
      SendDlgItemMessageW(dialog, 100, PBM_SETPOS, percent, 0);
      std::wstring caption = std::to_wstring(percent) + L"% " + run->title;
      SetWindowTextW(dialog, caption.c_str());
      if (percent == 100) { KillTimer(dialog, 3); EndDialog(dialog, 0); }
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL &&
          MessageBoxW(dialog, L"Stop?", L"Abort Fake", MB_YESNO | MB_ICONQUESTION) == IDYES) {
        run->result = 2;
        KillTimer(dialog, 3);
        EndDialog(dialog, 2);
      }
      return TRUE;
  }
  return FALSE;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  std::wstring madeFolder;
  int code = 0;
  for (int i = 1; i < argc; ++i) {
    std::wstring action = argv[i];
    if (action == L"box" && i + 3 < argc) {
      code = MessageBoxW(nullptr, argv[i + 3], argv[i + 2], wcstoul(argv[i + 1], nullptr, 16));
      i += 3;
    } else if (action == L"progress" && i + 2 < argc) {
      ProgressRun run{wcstoul(argv[i + 1], nullptr, 10), argv[i + 2], 0, 0};
      DialogBoxParamW(instance, MAKEINTRESOURCEW(97), nullptr, ProgressProc,
                      reinterpret_cast<LPARAM>(&run));
      code = run.result;
      i += 2;
    } else if (action == L"mktemp") {
      madeFolder = std::wstring(temp) + L"7zS0BADF00D";
      CreateDirectoryW(madeFolder.c_str(), nullptr);
      Sleep(600);
    } else if (action == L"litter") {
      HANDLE f = CreateFileW((std::wstring(temp) + L"litter.txt").c_str(), GENERIC_WRITE, 0,
                             nullptr, CREATE_ALWAYS, 0, nullptr);
      if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    } else if (action == L"hang") {
      Sleep(INFINITE);
    } else if (action == L"exit" && i + 1 < argc) {
      code = _wtoi(argv[++i]);
    }
  }
  if (!madeFolder.empty()) RemoveDirectoryW(madeFolder.c_str());
  LocalFree(argv);
  return code;
}
