// The probe package: started by an installer under test, it appends a report of
// what it saw (command line, current folder, own path, TMP, the files around it)
// to the file named by E2E_PROBE_OUT, optionally shows a window and reports
// whether the installer handed it the foreground. Format: "BEGIN", then one
// "key=value" line each, then "END"; UTF-8.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/Utf.h"

namespace {

std::wstring Variable(const wchar_t* name) {
  wchar_t buffer[4096];
  DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
  // The call returns 0 for an unset variable and the needed size for a value that doesn't fit, so
  // unset, empty and too long (4096 or more) all come back as an empty string, which callers read
  // as "not requested".
  return (n > 0 && n < 4096) ? std::wstring(buffer, n) : std::wstring();
}

void ListTree(const std::wstring& folder, const std::wstring& prefix,
              std::vector<std::wstring>* names) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = data.cFileName;
    // Without this skip the recursion would descend into the same folder again through ".". In a
    // do-while, continue still evaluates the condition, so the search advances.
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The trailing backslash marks a folder, and names stay relative to the starting folder:
      // "data\" first, then "data\readme.txt" from the recursive call.
      names->push_back(prefix + name + L"\\");
      ListTree(folder + L"\\" + name, prefix + name + L"\\", names);
    } else {
      names->push_back(prefix + name);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

LRESULT CALLBACK ProbeWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcW(window, message, w, l);
}

void PumpFor(DWORD ms) {
  ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    ULONGLONG now = GetTickCount64();
    if (now >= end) return;
    // Queued input ends the wait early; otherwise it lasts at most 20 ms before the queue and the
    // clock are checked again.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, (DWORD)std::min<ULONGLONG>(end - now, 20),
                              QS_ALLINPUT);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  std::wstring report = L"BEGIN\n";
  report += L"cmdline=" + std::wstring(GetCommandLineW()) + L"\n";
  wchar_t buffer[32768];
  DWORD n = GetCurrentDirectoryW(32768, buffer);
  std::wstring cwd(buffer, n < 32768 ? n : 0);
  report += L"cwd=" + cwd + L"\n";
  n = GetModuleFileNameW(nullptr, buffer, 32768);
  report += L"module=" + std::wstring(buffer, n < 32768 ? n : 0) + L"\n";
  report += L"tmp=" + Variable(L"TMP") + L"\n";
  std::vector<std::wstring> files;
  ListTree(cwd, L"", &files);
  std::sort(files.begin(), files.end());
  for (const auto& f : files) report += L"file=" + f + L"\n";

  std::wstring windowDelay = Variable(L"E2E_PROBE_WINDOW_MS");
  if (!windowDelay.empty()) {
    Sleep(_wtoi(windowDelay.c_str()));
    WNDCLASSW cls = {};
    cls.lpfnWndProc = ProbeWindowProc;
    cls.hInstance = instance;
    cls.lpszClassName = L"E2EProbeWindow";
    RegisterClassW(&cls);
    HWND window = CreateWindowExW(0, cls.lpszClassName, L"Probe package", WS_OVERLAPPEDWINDOW,
                                  100, 100, 300, 200, nullptr, nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    bool foreground = false;
    for (int i = 0; i < 150 && !foreground; ++i) {
      PumpFor(20);
      foreground = GetForegroundWindow() == window;
    }
    report += L"window=1\n";
    report += std::wstring(L"foreground=") + (foreground ? L"1" : L"0") + L"\n";
    DestroyWindow(window);
  }
  report += L"END\n";

  std::wstring out = Variable(L"E2E_PROBE_OUT");
  if (!out.empty()) {
    // Two copies started at once append here at nearly the same moment: the
    // later one waits for the earlier one's handle instead of losing its report.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 200; ++attempt) {
      file = CreateFileW(out.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
      Sleep(10);
    }
    if (file != INVALID_HANDLE_VALUE) {
      std::string bytes = Utf16ToUtf8Lenient(report);
      DWORD written = 0;
      WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
      CloseHandle(file);
    }
  }
  std::wstring linger = Variable(L"E2E_PROBE_LINGER_MS");
  if (!linger.empty()) Sleep(_wtoi(linger.c_str()));
  std::wstring code = Variable(L"E2E_PROBE_EXIT_CODE");
  return code.empty() ? 0 : _wtoi(code.c_str());
}
