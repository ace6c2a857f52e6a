#pragma once
// The stub's whole run after the entry point's first two steps (instance handle
// stored, DLL search hardened): settings, temporary folder, codecs, extraction,
// package, clean-up. Returns the process exit code: ExitSuccess or ExitFailure,
// or with ExitCodeFrom="package" also the package's own code, ExitDeclined or
// ExitUserAbort (driver/ExitCodes.h).
#include "base/Char.h"

// commandLine is the full process command line, program name included.
int RunInstaller(const WChar* commandLine);
