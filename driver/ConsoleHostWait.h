#pragma once
// The stub is a GUI process without a console, so a console package it starts
// gets a console of its own, served by a console host process (conhost.exe) that
// the package starts and that inherits the package's current directory: the
// temporary folder. Under Wine that host is still setting itself up when a
// package that never writes to its console has already ended, and it lives on
// for seconds (2 to 4 s measured); while it runs, the folder is its current
// directory, which Wine holds open without delete sharing, so removing the
// folder fails with ERROR_SHARING_VIOLATION. Waiting for the package's own
// console hosts once the package has ended lets the removal succeed.
#include <windows.h>

// Long enough for a host that is still starting on a busy machine; short enough
// that a host kept alive by a process the package left attached to its console
// (then the folder stays, as before) does not hold the run up for long.
const DWORD kConsoleHostWaitLimit = 10000;

// Waits, at most limitMs in all, until every console host started by the ended
// package process has ended. A host counts when its parent id is the package's
// and it was created after the package; the caller still holds the package's
// handle, so that id cannot belong to another process by now. True when no such
// host is left running.
bool WaitForConsoleHosts(HANDLE package, DWORD limitMs);
