#pragma once
// Start-up DLL hardening: keeps DLLs that are loaded by name from being picked up
// from the installer's own folder (typically Downloads, where anyone may have
// dropped a DLL beside it). Runs first in the entry point, reports nothing and
// never stops the run.
#include <windows.h>

// The system calls the hardening makes. Tests replace them to act out systems
// the test machine is not: version 6.0, a kernel32 without
// SetDefaultDllDirectories, a system folder at the path-length limits.
struct DllSearchApi {
  BOOL(WINAPI* getVersionEx)(OSVERSIONINFOW* info);
  // Returns SetDefaultDllDirectories or null when the system lacks it.
  FARPROC (*findSetDefaultDllDirectories)();
  UINT(WINAPI* getSystemDirectory)(LPWSTR buffer, UINT size);
  HMODULE(WINAPI* loadLibraryEx)(LPCWSTR path, HANDLE file, DWORD flags);
};

// The system's own calls.
DllSearchApi SystemDllSearchApi();
// Replaces the calls HardenDllSearch makes and returns the previous set.
DllSearchApi ReplaceDllSearchApiForTest(const DllSearchApi& api);

// Outside version 6.0, SetDefaultDllDirectories(SYSTEM32 | USER_DIRS) when the
// system offers it; on 6.0, or when that call is missing or fails, the fixed list
// of system DLLs is loaded by full path from the system folder, so later loads by
// name find them already in the process.
void HardenDllSearch();

// The preload list, each name NUL-ended, the list ended by an empty name.
extern const char PreloadList[];
