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

// All eight digits are written, zeros included: 0x1A2B gives "B2A10000".
void AppendReversedHex(WideString& text, uint32_t value) {
  for (int i = 0; i < 8; ++i) {
    uint32_t nibble = value & 0xF;
    text += static_cast<WChar>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
    value >>= 4;
  }
}

bool CreateUniqueFolder(const WChar* base, WideString& path) {
  // The shift leaves the low 12 bits to the process id. Process 0x1234, thread 0x10 and tick
  // 0x1000 give 0x01041234, written as "43214010".
  uint32_t value = g_readings.processId() ^ (((g_readings.threadId() << 2) ^ g_readings.tickCount()) << 12);
  for (uint32_t attempt = 0; attempt < kMaxAttempts; ++attempt) {
    WideString candidate(base);
    AppendReversedHex(candidate, value);
    uint32_t step = g_readings.tickCount() + 2;
    // A tick count of 0xFFFFFFFE wraps the step to 0, which would try the same name again.
    value += step == 0 ? 1 : step;

    // A file of that name counts as taken just like a folder.
    if (PathExists(candidate)) {
      // PathExists succeeded and set no useful code; this one is what the caller sees if the
      // attempts run out.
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
RemovalItem ItemOf(const PathInfo& info) {
  RemovalItem item;
  item.isFolder = info.IsFolder();
  // A junction, mount point or linked folder: only the link itself goes; what it
  // points at is never visited.
  item.isLink = item.isFolder && (info.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  item.isPlain = item.isFolder ? (info.attributes & ~static_cast<uint32_t>(FILE_ATTRIBUTE_DIRECTORY)) == 0
                               : (info.attributes & FILE_ATTRIBUTE_READONLY) == 0;
  return item;
}

// The removal's calls on the real file system. What a folder's scan reports of
// an entry is what a look-up would: the entry is not looked at again (under
// Wine each look-up is a search of its own). Only a replaced look-up is asked
// about every subfolder too.
class SystemRemoval : public RemovalSink {
 public:
  bool LookUpFolder(const WChar* folder, RemovalItem& item) override {
    PathInfo info;
    if (!g_removalLookUp(folder, info)) return false;
    if (!info.IsFolder()) {
      SetLastError(ERROR_DIRECTORY);
      return false;
    }
    item = ItemOf(info);
    return true;
  }
  bool ScanFolder(const WideString& prefix, RemovalScanTarget& target) override {
    FolderScan scan;
    scan.Start(prefix);
    PathInfo entry;
    WideString child;
    while (scan.Next(entry)) {
      if (entry.IsFolder() && g_removalLookUp != LookUpPath) {
        child = prefix;
        child += entry.name;
        if (!g_removalLookUp(child, entry)) {
          DWORD error = GetLastError();
          scan.Close();
          SetLastError(error);
          return false;
        }
      }
      if (!target.Found(entry.name, ItemOf(entry))) break;
    }
    return true;
  }
  bool RemoveFile(const WChar* path, const RemovalItem& item) override {
    // Only the read-only bit stands in DeleteFileW's way; hidden and system stay.
    return item.isPlain ? ::DeleteFileW(path) != FALSE : ForceDeleteFile(path);
  }
  bool RemoveFolder(const WChar* folder, const RemovalItem& item) override {
    // Resetting a folder's attributes that are only the folder bit would change nothing.
    if (!item.isPlain && !SetItemAttributes(folder, 0)) return false;
    return RemoveEmptyFolder(folder);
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
  // On failure path and ownsFolder stay as they are, so the old folder can still be removed later.
  if (!Remove()) return false;
  WideString base;
  if (!QueryTempPath(base)) {
    DWORD error = GetLastError();
    path.Empty();
    SetLastError(error);
    return false;
  }
  // GetTempPathW's text ends with a backslash, so the prefix begins the new folder's name.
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
