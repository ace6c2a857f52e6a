// A package that leaves work behind, as some real installers do: started by the
// stub, it starts a copy of itself (a grandchild of the stub, running from the
// temporary folder) that opens data\held.txt without any sharing, waits until
// the grandchild holds the file and exits at once. The stub's wait then ends
// while the file is still open, so its clean-up meets a file it cannot delete.
//
// Reports "ready=1" (or the failure) to the file named by FAULT_HOLDER_OUT.
// FAULT_HOLD_MS (default 8000) is how long the grandchild keeps the file.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::wstring Variable(const wchar_t* name) {
  wchar_t buffer[2048];
  DWORD n = GetEnvironmentVariableW(name, buffer, 2048);
  return (n > 0 && n < 2048) ? std::wstring(buffer, n) : std::wstring();
}

void Report(const std::string& line) {
  std::wstring out = Variable(L"FAULT_HOLDER_OUT");
  if (out.empty()) return;
  HANDLE file = CreateFileW(out.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  std::string text = line + "\n";
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

int Hold(const wchar_t* path, HANDLE ready) {
  HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Report("hold-error=" + std::to_string(GetLastError()));
    return 1;
  }
  SetEvent(ready);
  std::wstring ms = Variable(L"FAULT_HOLD_MS");
  Sleep(ms.empty() ? 8000 : static_cast<DWORD>(_wtoi(ms.c_str())));
  CloseHandle(file);
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv && argc == 4 && std::wstring(argv[1]) == L"--hold")
    return Hold(argv[2], reinterpret_cast<HANDLE>(static_cast<uintptr_t>(_wtoi64(argv[3]))));

  wchar_t folder[32768];
  DWORD n = GetCurrentDirectoryW(32768, folder);
  wchar_t self[32768];
  DWORD m = GetModuleFileNameW(nullptr, self, 32768);
  if (n == 0 || n >= 32768 || m == 0 || m >= 32768) return 2;
  std::wstring held = std::wstring(folder, n) + L"\\data\\held.txt";

  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE ready = CreateEventW(&inherit, TRUE, FALSE, nullptr);
  std::wstring command = L"\"" + std::wstring(self, m) + L"\" --hold \"" + held + L"\" " +
                         std::to_wstring(reinterpret_cast<uintptr_t>(ready));
  // The grandchild's current folder is elsewhere, so only the open file (and
  // its running image) stands in the way of the clean-up.
  wchar_t system[MAX_PATH + 1];
  GetSystemDirectoryW(system, MAX_PATH + 1);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, system, &startup,
                      &process)) {
    Report("start-error=" + std::to_string(GetLastError()));
    return 3;
  }
  CloseHandle(process.hThread);
  HANDLE waits[2] = {ready, process.hProcess};
  DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 10000);
  Report(woke == WAIT_OBJECT_0 ? "ready=1" : "ready=0");
  CloseHandle(process.hProcess);
  return 0;
}
