// The smallest package the fault tests start: it appends one byte to the file
// named by FAULT_MARK_FILE (so a test can count its starts) and exits with 0.
// Built without the runtime library so that it is a couple of kilobytes: an
// archive around it is then mostly header, and damage placed evenly over the
// installer reaches headers and data alike.
#include <windows.h>

extern "C" void FaultMarkEntry() {
  wchar_t path[1024];
  DWORD n = GetEnvironmentVariableW(L"FAULT_MARK_FILE", path, 1024);
  if (n > 0 && n < 1024) {
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, "x", 1, &written, nullptr);
      CloseHandle(file);
    }
  }
  ExitProcess(0);
}
