/*
 * Walks one process snapshot for the package's console hosts and waits on each in turn, all
 * sharing one time budget. The snapshot handle keeps the walk position, so each NextConsoleHost
 * call resumes after the host returned before. Hosts that start after the snapshot is taken are
 * not seen.
 */
#include "driver/ConsoleHostWait.h"

#include <tlhelp32.h>

#include "driver/OwnedHandle.h"

namespace {

// Must stay lower case: IsConsoleHostName folds only the snapshot's name.
const char kConsoleHostName[] = "conhost.exe";

bool IsConsoleHostName(const WCHAR* name) {
  const char* expected = kConsoleHostName;
  for (; *name && *expected; ++name, ++expected) {
    WCHAR unit = *name;
    if (unit >= L'A' && unit <= L'Z')
      unit = static_cast<WCHAR>(unit + 0x20);
    if (unit != static_cast<WCHAR>(*expected))
      return false;
  }
  // Both strings must end together, so "conhost" alone does not match.
  return *name == 0 && *expected == 0;
}

ULONGLONG CreationTime(HANDLE process) {
  FILETIME created, exited, kernel, user;
  // Zero marks an unreadable time; such a host compares as older than the package and is skipped.
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
    return 0;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Opens the next console host of the package in the snapshot, or gives an
// invalid handle when there is none left.
HANDLE NextConsoleHost(HANDLE snapshot, PROCESSENTRY32W& entry, bool first, DWORD packageId,
                       ULONGLONG packageCreated) {
  for (BOOL found = first ? Process32FirstW(snapshot, &entry) : Process32NextW(snapshot, &entry); found;
       found = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID != packageId || !IsConsoleHostName(entry.szExeFile))
      continue;
    HANDLE host = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (!host)
      continue;
    // An older process whose parent once had the same id is not the package's.
    if (CreationTime(host) >= packageCreated)
      return host;
    CloseHandle(host);
  }
  return nullptr;
}

}  // namespace

bool WaitForConsoleHosts(HANDLE package, DWORD limitMs) {
  const DWORD packageId = GetProcessId(package);
  const ULONGLONG packageCreated = CreationTime(package);
  if (packageId == 0 || packageCreated == 0)
    return true;
  OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.IsValid())
    return true;
  const DWORD start = GetTickCount();
  bool allEnded = true;
  PROCESSENTRY32W entry;
  // Process32FirstW fails unless dwSize is set beforehand.
  entry.dwSize = sizeof(entry);
  for (bool first = true;; first = false) {
    OwnedHandle host(NextConsoleHost(snapshot.UnsafeGet(), entry, first, packageId, packageCreated));
    if (!host.IsValid())
      break;
    const DWORD spent = GetTickCount() - start;
    // With a limit of 10000 and 4000 spent, 6000 remains; once the budget is gone, later hosts are
    // only polled with 0. The unsigned subtraction above survives a tick counter wrap.
    const DWORD left = spent < limitMs ? limitMs - spent : 0;
    if (WaitForSingleObject(host.UnsafeGet(), left) != WAIT_OBJECT_0)
      allEnded = false;
  }
  return allEnded;
}
