#include "driver/DllHardening.h"

// Upper case, without extension, in load order; the empty name ends the list.
const char PreloadList[] =
    "UXTHEME\0USERENV\0SETUPAPI\0APPHELP\0PROPSYS\0DWMAPI\0CRYPTBASE\0OLEACC\0CLBCATQ\0VERSION\0";

namespace {

// Looked up at run time rather than imported: systems without the function
// must still start the stub (and then preload instead).
typedef BOOL(WINAPI* SetDefaultDllDirectoriesCall)(DWORD flags);

// The system folder may take up to 260 characters; then one backslash, the
// longest preload name (9) and ".dll" (4) with a terminator.
const UINT kSystemFolderLimit = 260;
const UINT kPathBufferLength = kSystemFolderLimit + 1 + 9 + 4 + 1;

FARPROC FindSystemSetDefaultDllDirectories() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel ? GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
}

// GetVersionExW is deprecated in newer headers, but it is exactly the reading
// this step depends on (a manifest-less answer is fine: only 6.0 matters).
BOOL WINAPI SystemGetVersionEx(OSVERSIONINFOW* info) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return GetVersionExW(info);
#pragma GCC diagnostic pop
}

DllSearchApi activeApi = SystemDllSearchApi();

bool IsVersion60() {
  OSVERSIONINFOW info;
  ZeroMemory(&info, sizeof(info));
  info.dwOSVersionInfoSize = sizeof(info);
  return activeApi.getVersionEx(&info) && info.dwMajorVersion == 6 && info.dwMinorVersion == 0;
}

bool RestrictDefaultSearch() {
  FARPROC found = activeApi.findSetDefaultDllDirectories();
  if (!found)
    return false;
  SetDefaultDllDirectoriesCall call = reinterpret_cast<SetDefaultDllDirectoriesCall>(
      reinterpret_cast<void*>(found));
  return call(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS) != 0;
}

void PreloadSystemDlls() {
  // Two units beyond the limit are offered so that a 261-character folder is
  // reported by its length (and refused) instead of as a too-small buffer.
  WCHAR path[kPathBufferLength];
  const UINT length = activeApi.getSystemDirectory(path, kSystemFolderLimit + 2);
  if (length - 1 > kSystemFolderLimit - 1)
    return;
  UINT folderLength = length;
  if (path[folderLength - 1] != L'\\')
    path[folderLength++] = L'\\';
  for (const char* name = PreloadList; *name; ) {
    UINT end = folderLength;
    for (; *name; name++)
      path[end++] = static_cast<WCHAR>(static_cast<unsigned char>(*name));
    name++;
    for (const wchar_t* extension = L".dll"; *extension; extension++)
      path[end++] = *extension;
    path[end] = 0;
    // A module that fails to load is simply not preloaded; loaded ones stay for
    // the life of the process.
    activeApi.loadLibraryEx(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
}

}  // namespace

DllSearchApi SystemDllSearchApi() {
  DllSearchApi api;
  api.getVersionEx = SystemGetVersionEx;
  api.findSetDefaultDllDirectories = FindSystemSetDefaultDllDirectories;
  api.getSystemDirectory = GetSystemDirectoryW;
  api.loadLibraryEx = LoadLibraryExW;
  return api;
}

DllSearchApi ReplaceDllSearchApiForTest(const DllSearchApi& api) {
  DllSearchApi previous = activeApi;
  activeApi = api;
  return previous;
}

void HardenDllSearch() {
  if (!IsVersion60() && RestrictDefaultSearch())
    return;
  PreloadSystemDlls();
}
