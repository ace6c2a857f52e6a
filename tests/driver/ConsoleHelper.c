/* A console package for the console-host tests. No argument: ends at once,
   without writing to its console. "leave": starts itself with "stay" attached
   to the same console, then ends. "stay": sleeps for a minute. */
#include <windows.h>
#include <string.h>

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && wcscmp(argv[1], L"stay") == 0) {
    Sleep(60000);
  } else if (argc > 1 && wcscmp(argv[1], L"leave") == 0) {
    wchar_t self[MAX_PATH + 8];
    wchar_t line[MAX_PATH + 16];
    STARTUPINFOW startup;
    PROCESS_INFORMATION started;
    DWORD length = GetModuleFileNameW(NULL, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 2;
    lstrcpyW(line, L"\"");
    lstrcatW(line, self);
    lstrcatW(line, L"\" stay");
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &started)) return 3;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  }
  return 0;
}
