// A small program the launch and hardening tests start. The first argument picks
// what it does; the last one is the file it reports into (UTF-16, one fact a line):
//   record <report>              its command line and current directory
//   window <delay ms> <report>   shows a window after the delay without taking the
//                                foreground itself, then reports whether it was
//                                given the foreground within five seconds
//   sleep <ms>                   no window at all, ends after the delay
//   harden <report>              runs HardenDllSearch, then reports which of the
//                                preloaded DLLs are in the process and whether a
//                                DLL beside this program still loads by name
//   noharden <report>            the same without HardenDllSearch
//   throw                        lets an exception leave the entry point
#include <windows.h>
#include <shellapi.h>

#include <new>
#include <string>

#include "driver/DllHardening.h"

namespace {

void WriteReport(const std::wstring& path, const std::wstring& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(file);
}

int ShowWindowAndReport(DWORD delay, const std::wstring& report) {
  Sleep(delay);
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"DriverLaunchHelper";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, L"DriverLaunchHelper", L"helper", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  bool foreground = false;
  const DWORD start = GetTickCount();
  while (!foreground && GetTickCount() - start < 5000) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&message);
    foreground = GetForegroundWindow() == window;
    Sleep(20);
  }
  WriteReport(report, foreground ? L"foreground" : L"background");
  DestroyWindow(window);
  return 0;
}

int ReportHardening(bool harden, const std::wstring& report) {
  if (harden)
    HardenDllSearch();
  std::wstring text;
  HMODULE probe = LoadLibraryW(L"driver_test_probe.dll");
  text += probe ? L"probe=1\n" : L"probe=0\n";
  for (const char* name = PreloadList; *name; name += strlen(name) + 1) {
    std::wstring wide(name, name + strlen(name));
    text += wide + (GetModuleHandleW((wide + L".dll").c_str()) ? L"=1\n" : L"=0\n");
  }
  WriteReport(report, text);
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args || count < 2)
    return 2;
  const std::wstring mode = args[1];
  if (mode == L"record" && count >= 3) {
    wchar_t folder[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH + 1, folder);
    WriteReport(args[count - 1], std::wstring(GetCommandLineW()) + L"\n" + folder);
    return 0;
  }
  if (mode == L"window" && count >= 4)
    return ShowWindowAndReport(static_cast<DWORD>(_wtoi(args[2])), args[3]);
  if (mode == L"sleep" && count >= 3) {
    Sleep(static_cast<DWORD>(_wtoi(args[2])));
    return 0;
  }
  if (mode == L"throw")
    throw std::bad_alloc();
  if ((mode == L"harden" || mode == L"noharden") && count >= 3)
    return ReportHardening(mode == L"harden", args[2]);
  return 2;
}
