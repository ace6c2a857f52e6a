// The native reading of the current folder for ToAbsolutePath. A POSIX folder has
// no drive or share root, so ToAbsolutePath fails on it: relative paths resolve
// natively only against an explicit base (or a test's reader).
#include <unistd.h>
#include "fs/PathText.h"

bool ReadCurrentFolderText(WideString& folder) {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) return false;
  folder.Empty();
  for (const char* p = buffer; *p; ++p) folder += static_cast<WChar>(static_cast<unsigned char>(*p));
  return true;
}
