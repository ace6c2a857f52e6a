/*
 * Lists what matches a path prefix, one entry per call, and copies each find record into a
 * PathInfo. Start only sets the pattern; the first Next opens the search and later ones continue
 * it, passing over the "." and ".." folders.
 */
#include "fs/FolderScan.h"

void FillPathInfo(const WIN32_FIND_DATAW& record, PathInfo& info) {
  info.attributes = record.dwFileAttributes;
  info.created = record.ftCreationTime;
  info.accessed = record.ftLastAccessTime;
  info.modified = record.ftLastWriteTime;
  info.size = (static_cast<uint64_t>(record.nFileSizeHigh) << 32) | record.nFileSizeLow;
  info.name = record.cFileName;
  info.isStream = false;
}

namespace {
bool IsDotEntry(const WIN32_FIND_DATAW& record) {
  if ((record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  const WChar* n = record.cFileName;
  return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}
}  // namespace

void FolderScan::Start(const WideString& prefix) {
  // The prefix is used as given, so a folder needs its trailing separator: "C:\a\" becomes
  // "C:\a\*".
  pattern_ = prefix;
  pattern_ += WTEXT("*");
  searching_ = false;
}

bool FolderScan::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return true;
  if (!FindClose(handle_)) return false;
  handle_ = INVALID_HANDLE_VALUE;
  return true;
}

bool FolderScan::Next(PathInfo& info) {
  WIN32_FIND_DATAW record;
  for (;;) {
    if (!searching_) {
      // Releases the handle of an earlier search, which Start leaves open.
      if (!Close()) return false;
      handle_ = FindFirstFileW(pattern_, &record);
      if (handle_ == INVALID_HANDLE_VALUE) return false;
      searching_ = true;
    } else {
      // The end of the list and a real error both return false; the last-error code tells them
      // apart.
      if (!FindNextFileW(handle_, &record)) return false;
    }
    if (!IsDotEntry(record)) break;
  }
  FillPathInfo(record, info);
  return true;
}
