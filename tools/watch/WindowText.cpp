#include "tools/watch/WindowText.h"

#include <cwchar>

namespace watch {

namespace {
const UINT kAnswerWithinMs = 500;
}  // namespace

bool ReadWindowText(HWND window, std::wstring* text) {
  wchar_t buffer[2048];
  DWORD_PTR copied = 0;
  text->clear();
  if (!SendMessageTimeoutW(window, WM_GETTEXT, sizeof(buffer) / sizeof(buffer[0]),
                           reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, kAnswerWithinMs, &copied))
    return false;
  // The count comes from the other process; the text ends at its first NUL.
  buffer[sizeof(buffer) / sizeof(buffer[0]) - 1] = 0;
  size_t length = wcslen(buffer);
  text->assign(buffer, copied < length ? size_t(copied) : length);
  return true;
}

std::wstring WindowText(HWND window) {
  std::wstring text;
  ReadWindowText(window, &text);
  return text;
}

std::wstring WindowClass(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

bool SendQuery(HWND window, UINT message, WPARAM wParam, int* value) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, message, wParam, 0, SMTO_ABORTIFHUNG, kAnswerWithinMs, &answer))
    return false;
  *value = static_cast<int>(answer);
  return true;
}

}  // namespace watch
