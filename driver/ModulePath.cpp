#include "driver/ModulePath.h"

bool ReadModulePath(HMODULE module, WideString& path) {
  const DWORD kBufferLength = MAX_PATH + 1;
  path.Empty();
  WChar* buffer = path.GetBuffer(kBufferLength);
  const DWORD length = GetModuleFileNameW(module, buffer, kBufferLength);
  // A cut-off result fills the whole buffer, so 261 means "did not fit".
  if (length == 0 || length > MAX_PATH) {
    path.ReleaseBuffer(0);
    return false;
  }
  path.ReleaseBuffer(length);
  return true;
}
