// The Windows reading of the current folder for ToAbsolutePath.
#include <windows.h>
#include "fs/PathText.h"

bool ReadCurrentFolderText(WideString& folder) {
  // 261 characters: the system's ordinary path limit plus the terminator. A longer
  // current folder fails rather than being resolved against a truncated text.
  const uint32_t kBufferChars = MAX_PATH + 1;
  WChar* buffer = folder.GetBuffer(kBufferChars);
  buffer[0] = 0;
  DWORD length = GetCurrentDirectoryW(kBufferChars, buffer);
  if (length == 0 || length > MAX_PATH) {
    folder.ReleaseBuffer(0);
    if (length != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);  // the system names no code
    return false;
  }
  folder.ReleaseBuffer(length);
  return true;
}
