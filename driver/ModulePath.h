#pragma once
// The stub finds its own installer file through the module path, never through
// the program name on the command line (which may be relative or missing).
#include <windows.h>
#include "base/Strings.h"

// GetModuleFileNameW of module into a 261-character buffer. A failure, or a path
// that needs more than 260 characters, leaves path empty and returns false; the
// run then fails where it first needs the file.
bool ReadModulePath(HMODULE module, WideString& path);
