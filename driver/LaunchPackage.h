#pragma once
// Starts the installation package from the temporary folder, which is the
// current directory by then, so relative names refer to the extracted files.
#include "base/Strings.h"
#include "driver/ExitCodes.h"
#include "driver/OwnedHandle.h"
#include "driver/StubSettings.h"

// With ExecuteFile set, opens it through the shell ("runas" for an .exe, with
// ExecuteParameters and the switches); otherwise runs DirectoryPrefix +
// RunProgram (default "setup.exe", which must exist) + switches as a process,
// "%%T\" and "%%T" standing for tempFolder. Returns ExitSuccess with process
// holding the started process's handle when one was obtained (the shell may not
// give one), or ExitFailure after the error box (none when settings.Quiet, and
// none when the shell itself refuses: it has already said why).
int LaunchPackage(const StubSettings& settings, const WideString& tempFolder, OwnedHandle& process);
