#pragma once
// ShellExecuteExW, reached through SHELL32 loaded from the system folder on the
// first call instead of through the stub's import table: only the shell way of
// the launch needs it, and under Wine loading SHELL32 (with SHLWAPI and SHCORE)
// at every process start cost about 5 ms of each run that never uses it.
#include <windows.h>
#include <shellapi.h>

// Same contract as ShellExecuteExW. When SHELL32 or the function cannot be
// found, returns FALSE with the loader's last-error code, as a shell that could
// not open the file would.
BOOL CallShellExecuteEx(SHELLEXECUTEINFOW* info);
