#include "fs/ItemOps.h"

#include "fs/PathText.h"

bool ForceDeleteFile(const WChar* path) {
  uint32_t a = ReadAttributes(path);
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0 && (a & FILE_ATTRIBUTE_READONLY) != 0) {
    // Only the read-only bit stands in DeleteFileW's way; hidden and system stay.
    if (!SetItemAttributes(path, a & ~static_cast<uint32_t>(FILE_ATTRIBUTE_READONLY))) return false;
  }
  return DeleteFileW(path) != FALSE;
}

bool CreateFolderChain(const WChar* path) {
  uint32_t a = ReadAttributes(path);
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  if (IsBareDriveRoot(path)) return false;  // a missing drive cannot be made
  uint32_t r = RootLength(path);

  WideString work(path);
  if (!work.IsEmpty() && IsSlash(work.Back())) {
    if (work.Length() == 1) return true;
    work.DeleteBack();
  }
  const WideString target(work);

  // Climb until a level can be made or is found as a folder; the levels below it
  // are made on the way down, so nothing is created when an item that is not a
  // folder stands in the way.
  for (;;) {
    if (MakeFolder(work)) break;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      PathInfo info;
      if (LookUpPath(work, info)) {
        if (info.IsFolder()) break;
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
      }
    }
    int p = LastSlash(work);
    if (p < 1) return false;
    if (p == 1 && IsSlash(work[0])) return false;  // the leading pair of \\server or \\.
    if (r >= static_cast<uint32_t>(p) + 1) return false;  // the separator belongs to the root
    work.DeleteFrom(static_cast<uint32_t>(p));
  }

  uint32_t d = work.Length();
  while (d < target.Length()) {
    int c = FirstSlash(target.Ptr(d + 1));
    d = c < 0 ? target.Length() : d + 1 + static_cast<uint32_t>(c);
    if (!MakeFolder(target.Left(d))) return false;
  }
  return true;
}
