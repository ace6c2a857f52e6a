/*
 * Opens real message boxes and checks what the user would see. A box blocks the thread that opens
 * it, so a BoxWatcher must be started first: its own thread finds the box, copies its properties
 * and presses OK, which lets the test go on. The test reads the copy only after joining that
 * thread.
 */
#include "ui/Messages.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ui/Module.h"

namespace {

// Holds copies rather than window handles, because the box is gone by the time the test looks.
struct SeenBox {
  std::wstring caption;
  std::wstring text;
  LONG_PTR exStyle = 0;
  bool hasIcon = false;
  bool found = false;
};

// Passed through EnumWindows: threadId goes in, and box stays null unless a match is found.
struct FindData {
  DWORD threadId;
  HWND box;
};

// #32770 is the system's class for dialogs, message boxes included. The thread check keeps out
// dialogs of other programs and threads. Returning FALSE ends the enumeration.
BOOL CALLBACK FindBox(HWND window, LPARAM param) {
  FindData* data = reinterpret_cast<FindData*>(param);
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (GetWindowThreadProcessId(window, nullptr) == data->threadId && std::wstring(className) == L"#32770" &&
      IsWindowVisible(window)) {
    data->box = window;
    return FALSE;
  }
  return TRUE;
}

// The box's icon is a visible static control holding an icon; its id differs
// between systems.
BOOL CALLBACK FindIcon(HWND child, LPARAM param) {
  LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
  // The style's low bits are a type number, not flags, so they are masked and compared as a whole.
  if ((style & SS_TYPEMASK) == SS_ICON && IsWindowVisible(child) && SendMessageW(child, STM_GETICON, 0, 0)) {
    *reinterpret_cast<bool*>(param) = true;
    return FALSE;
  }
  return TRUE;
}

// The window belongs to another thread, so the wait is limited to five seconds; if no answer
// comes, the zeroed buffer gives an empty string.
std::wstring WindowText(HWND window) {
  wchar_t buffer[512] = {};
  SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000, nullptr);
  return buffer;
}

// Waits on another thread for the box the calling thread opens, records what
// it shows and presses its OK button.
class BoxWatcher {
 public:
  explicit BoxWatcher(DWORD ownerThread)
      : thread_([this, ownerThread] {
          // Tries 500 times, 20 ms apart, so it gives up after about ten seconds with found still
          // false.
          for (int i = 0; i < 500 && !seen_.found; ++i) {
            FindData data = {ownerThread, nullptr};
            EnumWindows(FindBox, reinterpret_cast<LPARAM>(&data));
            if (data.box) {
              seen_.caption = WindowText(data.box);
              seen_.text = WindowText(GetDlgItem(data.box, 0xFFFF));
              seen_.exStyle = GetWindowLongPtrW(data.box, GWL_EXSTYLE);
              EnumChildWindows(data.box, FindIcon, reinterpret_cast<LPARAM>(&seen_.hasIcon));
              seen_.found = true;
              // Must come after all the reads, since the click closes the box.
              PostMessageW(GetDlgItem(data.box, IDOK), BM_CLICK, 0, 0);
            } else {
              Sleep(20);
            }
          }
        }) {}
  // Covers a test that ends without calling Seen(): destroying a std::thread that is still
  // joinable ends the process.
  ~BoxWatcher() {
    if (thread_.joinable()) thread_.join();
  }
  // Call it once only, as a second join throws. The join also makes reading seen_ free of a race.
  const SeenBox& Seen() {
    thread_.join();
    return seen_;
  }

 private:
  // Declared before thread_ so that it is constructed before the thread starts writing to it.
  SeenBox seen_;
  std::thread thread_;
};

TEST(MessageBoxTest, ErrorBoxShowsFixedCaptionAndErrorIcon) {
  BoxWatcher watcher(GetCurrentThreadId());
  int result = ErrorBox(nullptr, TextCantLoadConfig);
  const SeenBox& seen = watcher.Seen();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(IDOK, result);
  EXPECT_EQ(L"Halvord Trevalin Installer", seen.caption);
  EXPECT_EQ(L"Can't load config info", seen.text);
  EXPECT_TRUE(seen.hasIcon);
}

TEST(MessageBoxTest, ExtractionErrorBoxIsSystemModalWithStringSevenCaption) {
  // The expected caption is a string resource, so the module to load it from is set before the box
  // opens.
  SetModuleInstance(GetModuleHandleW(nullptr));
  BoxWatcher watcher(GetCurrentThreadId());
  ExtractionErrorBox(L"Failed to open, extract all files before executing.");
  const SeenBox& seen = watcher.Seen();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(L"Veltrane Korvane\" Extraction Failed", seen.caption);
  EXPECT_EQ(L"Failed to open, extract all files before executing.", seen.text);
  // A system-modal message box gets the topmost style, which is how the mode can be seen from
  // outside.
  EXPECT_TRUE(seen.exStyle & WS_EX_TOPMOST);
}

}  // namespace
