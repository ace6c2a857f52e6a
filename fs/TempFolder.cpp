#include "fs/TempFolder.h"

#include <windows.h>

#include "fs/ItemOps.h"
#include "fs/TreeRemoval.h"

namespace {
uint32_t SystemProcessId() { return GetCurrentProcessId(); }
uint32_t SystemThreadId() { return GetCurrentThreadId(); }
uint32_t SystemTickCount() { return GetTickCount(); }

UniqueNameReadings g_readings = {SystemProcessId, SystemThreadId, SystemTickCount};
FolderLookUp g_removalLookUp = LookUpPath;

const uint32_t kMaxAttempts = 100;
}  // namespace

UniqueNameReadings ReplaceUniqueNameReadingsForTest(UniqueNameReadings readings) {
  UniqueNameReadings previous = g_readings;
  g_readings.processId = readings.processId ? readings.processId : SystemProcessId;
  g_readings.threadId = readings.threadId ? readings.threadId : SystemThreadId;
  g_readings.tickCount = readings.tickCount ? readings.tickCount : SystemTickCount;
  return previous;
}

FolderLookUp ReplaceRemovalLookUpForTest(FolderLookUp lookUp) {
  FolderLookUp previous = g_removalLookUp;
  g_removalLookUp = lookUp ? lookUp : LookUpPath;
  return previous;
}

void AppendReversedHex(WideString& text, uint32_t value) {
  for (int i = 0; i < 8; ++i) {
    uint32_t nibble = value & 0xF;
    text += static_cast<WChar>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
    value >>= 4;
  }
}

bool CreateUniqueFolder(const WChar* base, WideString& path) {
  uint32_t value = g_readings.processId() ^ (((g_readings.threadId() << 2) ^ g_readings.tickCount()) << 12);
  for (uint32_t attempt = 0; attempt < kMaxAttempts; ++attempt) {
    WideString candidate(base);
    AppendReversedHex(candidate, value);
    uint32_t step = g_readings.tickCount() + 2;
    value += step == 0 ? 1 : step;

    // A file of that name counts as taken just like a folder.
    if (PathExists(candidate)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      continue;
    }
    if (MakeFolder(candidate)) {
      path = candidate;
      return true;
    }
    // Only a race with another creator of the same name is worth another name.
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  DWORD error = GetLastError();
  path.Empty();
  SetLastError(error);
  return false;
}

namespace {
// The removal's calls on the real file system.
class SystemRemoval : public RemovalSink {
 public:
  bool LookUpFolder(const WChar* folder, bool& visitContents) override {
    PathInfo info;
    if (!g_removalLookUp(folder, info)) return false;
    if (!info.IsFolder()) {
      SetLastError(ERROR_DIRECTORY);
      return false;
    }
    // A junction, mount point or linked folder: only the link itself goes; what it
    // points at is never visited.
    visitContents = (info.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    return true;
  }
  void ScanFolder(const WideString& prefix, RemovalScanTarget& target) override {
    FolderScan scan;
    scan.Start(prefix);
    PathInfo entry;
    while (scan.Next(entry)) {
      if (!target.Found(entry.name, entry.IsFolder())) break;
    }
  }
  bool DeleteFile(const WChar* path) override { return ForceDeleteFile(path); }
  bool RemoveFolder(const WChar* folder) override {
    return SetItemAttributes(folder, 0) && RemoveEmptyFolder(folder);
  }
  uint32_t LastError() override { return GetLastError(); }
};
}  // namespace

bool RemoveFolderTree(const WChar* folder) { return RemoveFolderTree(folder, RemovalThreadCount()); }

bool RemoveFolderTree(const WChar* folder, uint32_t threads) {
  SystemRemoval system;
  uint32_t error = 0;
  if (RemoveTree(system, WideString(folder), threads, error)) return true;
  SetLastError(error);
  return false;
}

bool TempFolder::Create(const WChar* prefix) {
  if (!Remove()) return false;
  WideString base;
  if (!QueryTempPath(base)) {
    DWORD error = GetLastError();
    path.Empty();
    SetLastError(error);
    return false;
  }
  base += prefix;
  if (!CreateUniqueFolder(base, path)) return false;
  ownsFolder = true;
  return true;
}

bool TempFolder::Remove() {
  if (!ownsFolder) return true;
  bool ok = RemoveFolderTree(path);
  ownsFolder = !ok;
  return ok;
}
