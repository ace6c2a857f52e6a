#pragma once
// After the package has started, the stub hands the foreground to the package's
// first window (the stub itself may have had the foreground, and Windows lets
// only the foreground owner pass it on), then waits until the package ends so
// the temporary folder is not removed under it.
#include <windows.h>
#include "driver/OwnedHandle.h"

// Passed to EnumWindows: the process looked for and the first window found.
struct WindowSearch {
  DWORD processId;
  HWND window;
};

// EnumWindows callback: stores the first top-level window owned by the process
// in the WindowSearch at lParam and stops the enumeration. Visibility, size and
// class are not looked at.
BOOL CALLBACK MatchProcessWindow(HWND window, LPARAM lParam);

// Searches every 100 ms for a top-level window of the process (granting it the
// right to take the foreground on each pass), gives the first one found the
// foreground, then waits for the process to end (and for the console host it may
// have started, ConsoleHostWait.h) and closes the handle. A process that ends
// without ever owning a window ends the search at once. Returns the process's
// exit code, or 1 when it cannot be read.
DWORD HandOffForeground(OwnedHandle& process);
