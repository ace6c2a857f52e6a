#pragma once
// Reading another process's windows: the end-to-end bench and the demo watcher
// both look at an installer's dialogs from a second process. Every call waits
// at most half a second, so a window that hangs or is going away gives an
// answer instead of stopping the watcher. Windows only.
#include <windows.h>

#include <string>

namespace watch {

// False when the window did not answer (it is going away, or hangs).
bool ReadWindowText(HWND window, std::wstring* text);
// The text, or empty when the window did not answer.
std::wstring WindowText(HWND window);
// The window's class name; empty for a window that is gone.
std::wstring WindowClass(HWND window);
// Sends a message whose answer is a number (a progress bar's range or position:
// a pointer in the message would not reach another process).
bool SendQuery(HWND window, UINT message, WPARAM wParam, int* value);

}  // namespace watch
