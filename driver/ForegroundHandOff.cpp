#include "driver/ForegroundHandOff.h"

#include "driver/ConsoleHostWait.h"

namespace {
const DWORD kSearchPassMilliseconds = 100;
}

BOOL CALLBACK MatchProcessWindow(HWND window, LPARAM lParam) {
  WindowSearch* search = reinterpret_cast<WindowSearch*>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId)
    return TRUE;
  search->window = window;
  return FALSE;
}

DWORD HandOffForeground(OwnedHandle& process) {
  WindowSearch search;
  for (;;) {
    search.processId = 0;
    search.window = nullptr;
    search.processId = GetProcessId(process.UnsafeGet());
    AllowSetForegroundWindow(search.processId);
    EnumWindows(MatchProcessWindow, reinterpret_cast<LPARAM>(&search));
    if (search.window)
      break;
    // Only a timeout means "still running, no window yet". A process that has
    // ended (or a handle that cannot be waited on) will never show a window, so
    // the search stops instead of spinning forever.
    if (WaitForSingleObject(process.UnsafeGet(), kSearchPassMilliseconds) != WAIT_TIMEOUT)
      break;
  }
  if (search.window) {
    SetForegroundWindow(search.window);
    SetActiveWindow(search.window);
  }
  WaitForSingleObject(process.UnsafeGet(), INFINITE);
  // Still holding the handle keeps the package's id its own while its console
  // host is looked for; the host would keep the temporary folder in use.
  WaitForConsoleHosts(process.UnsafeGet(), kConsoleHostWaitLimit);
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(process.UnsafeGet(), &exitCode))
    exitCode = 1;
  process.Close();
  return exitCode;
}
