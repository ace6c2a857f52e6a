#include "fs/ItemCalls.h"

uint32_t ReadAttributes(const WChar* path) { return GetFileAttributesW(path); }

bool SetItemAttributes(const WChar* path, uint32_t attributes) {
  return SetFileAttributesW(path, attributes) != FALSE;
}

bool MakeFolder(const WChar* path) { return CreateDirectoryW(path, nullptr) != FALSE; }

bool RemoveEmptyFolder(const WChar* path) { return RemoveDirectoryW(path) != FALSE; }

bool ChangeCurrentFolder(const WChar* path) { return SetCurrentDirectoryW(path) != FALSE; }

namespace {
// Both folder queries share one rule: the result must fit 260 characters, so a
// longer path (for which the system reports the size it would need) fails
// instead of being used truncated. The system sets no error code for a path that
// does not fit, so name one: a failure must never read as code 0.
template <typename Query>
bool QueryFolderText(WideString& folder, Query query) {
  const DWORD kBufferChars = MAX_PATH + 1;
  WChar* buffer = folder.GetBuffer(kBufferChars);
  buffer[0] = 0;
  DWORD length = query(kBufferChars, buffer);
  if (length == 0 || length > MAX_PATH) {
    folder.ReleaseBuffer(0);
    if (length != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  folder.ReleaseBuffer(length);
  return true;
}
}  // namespace

bool QueryCurrentFolder(WideString& folder) {
  return QueryFolderText(folder, [](DWORD n, WChar* b) { return GetCurrentDirectoryW(n, b); });
}

bool QueryTempPath(WideString& folder) {
  return QueryFolderText(folder, [](DWORD n, WChar* b) { return GetTempPathW(n, b); });
}

bool SetTimesByPath(const WChar* path, const FILETIME* created, const FILETIME* accessed,
                    const FILETIME* modified) {
  // Backup semantics let the same call open folders as well as files.
  HANDLE h = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BOOL ok = SetFileTime(h, created, accessed, modified);
  DWORD error = GetLastError();
  CloseHandle(h);
  SetLastError(error);
  return ok != FALSE;
}
