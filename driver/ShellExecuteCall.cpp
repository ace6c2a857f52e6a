#include "driver/ShellExecuteCall.h"

namespace {

typedef BOOL(WINAPI* ShellExecuteExCall)(SHELLEXECUTEINFOW* info);

// The system folder may take up to 260 characters; then a backslash and
// "shell32.dll" (11) with a terminator.
const UINT kSystemFolderLimit = 260;
const WCHAR kShellDll[] = L"shell32.dll";
const UINT kPathBufferLength = kSystemFolderLimit + 1 + 11 + 1;

// Loaded by full path, so no folder but the system's is searched even where the
// DLL search could not be narrowed; its own imports then come from the system
// folder too. The module stays loaded for the rest of the process.
ShellExecuteExCall FindShellExecuteEx() {
  WCHAR path[kPathBufferLength];
  const UINT length = GetSystemDirectoryW(path, kSystemFolderLimit + 1);
  if (length == 0 || length > kSystemFolderLimit) {
    if (length != 0)
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  UINT end = length;
  if (path[end - 1] != L'\\')
    path[end++] = L'\\';
  for (const WCHAR* name = kShellDll; *name; name++)
    path[end++] = *name;
  path[end] = 0;
  HMODULE shell = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!shell)
    return nullptr;
  FARPROC found = GetProcAddress(shell, "ShellExecuteExW");
  return reinterpret_cast<ShellExecuteExCall>(reinterpret_cast<void*>(found));
}

}  // namespace

BOOL CallShellExecuteEx(SHELLEXECUTEINFOW* info) {
  static ShellExecuteExCall call = nullptr;
  if (!call)
    call = FindShellExecuteEx();
  if (!call)
    return FALSE;
  return call(info);
}
