// demo-watcher: starts an installer with a private TMP folder and reports, from a
// second process, what it showed: every window of the installer's process
// (class, caption, message text, buttons; the progress bar's range and
// position), the temporary folders that came and went, the exit code and what
// was left in TMP. Message boxes are answered (Yes, else OK) so that the demo
// never waits for a user.
//
// For a screenshot of the progress dialog: a small payload is extracted long
// before anyone could look, so the watcher starts the installer as a debuggee
// and holds each thread the installer starts once its temporary folder exists
// (the extraction worker) until the dialog is on screen. It then writes
// SHOTDIR\shot-request, waits (at most 20 s) for the script to take the picture
// and create SHOTDIR\shot-done, and lets the threads go. The dialog's own thread
// is never held. If no dialog shows within 8 s the threads are let go anyway.
//
// Usage: demo-watcher INSTALLER TEMPROOT SHOTDIR [ARGUMENTS...]
// Exit code: the installer's, or 101/102 when the watcher could not start it.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/Utf.h"
#include "tools/watch/WindowText.h"

namespace {

ULONGLONG startTick = 0;

void Log(const std::string& line) {
  printf("[%6.3f s] %s\n", double(GetTickCount64() - startTick) / 1000.0, line.c_str());
  fflush(stdout);
}

using watch::ReadWindowText;
using watch::SendQuery;
using watch::WindowClass;
using watch::WindowText;

std::string Quoted(const std::wstring& text) {
  std::string out = "\"";
  for (char c : Utf16ToUtf8Lenient(text)) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') continue;
    else out += c;
  }
  return out + "\"";
}

struct Seen {
  HWND window;
  std::wstring caption;
  std::wstring className;
  int low = -1, high = -1, position = -1;
  bool answered = false;
  ULONGLONG firstSeen = 0;
};

struct Search {
  DWORD processId;
  std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND window, LPARAM param) {
  Search* search = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == search->processId) search->found.push_back(window);
  return TRUE;
}

BOOL CALLBACK CollectChildren(HWND window, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

void DescribeNew(HWND window) {
  std::wstring cls = WindowClass(window);
  std::string line = "window " + Utf16ToUtf8Lenient(cls) + " caption " + Quoted(WindowText(window)) +
                     (IsWindowVisible(window) ? "" : " (hidden)");
  if (HWND message = GetDlgItem(window, 0xFFFF)) line += " text " + Quoted(WindowText(message));
  std::vector<HWND> children;
  EnumChildWindows(window, CollectChildren, LPARAM(&children));
  for (HWND child : children) {
    std::wstring childClass = WindowClass(child);
    if (_wcsicmp(childClass.c_str(), L"Button") == 0)
      line += " button " + std::to_string(GetDlgCtrlID(child)) + ":" + Quoted(WindowText(child));
    else if (_wcsicmp(childClass.c_str(), PROGRESS_CLASSW) == 0)
      line += " progress-bar";
  }
  Log(line);
}

HWND ProgressBarOf(HWND window) { return FindWindowExW(window, nullptr, PROGRESS_CLASSW, nullptr); }

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::wstring> FolderEntries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

// The watcher's own environment with TMP and TEMP replaced.
std::vector<wchar_t> EnvironmentWithTemp(const std::wstring& temp) {
  std::vector<wchar_t> block;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* p = strings; *p; p += wcslen(p) + 1) {
    if (_wcsnicmp(p, L"TMP=", 4) == 0 || _wcsnicmp(p, L"TEMP=", 5) == 0) continue;
    block.insert(block.end(), p, p + wcslen(p) + 1);
  }
  FreeEnvironmentStringsW(strings);
  for (const wchar_t* name : {L"TMP=", L"TEMP="}) {
    std::wstring entry = name + temp;
    block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
  }
  block.push_back(L'\0');
  return block;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    fputs("usage: demo-watcher INSTALLER TEMPROOT SHOTDIR [ARGUMENTS...]\n", stderr);
    return 101;
  }
  startTick = GetTickCount64();
  std::wstring installer = argv[1], tempRoot = argv[2], shotDir = argv[3];
  CreateDirectoryW(tempRoot.c_str(), nullptr);
  std::wstring commandLine = L"\"" + installer + L"\"";
  for (int i = 4; i < argc; ++i) commandLine += std::wstring(L" ") + argv[i];
  std::vector<wchar_t> environment = EnvironmentWithTemp(tempRoot);
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(installer.c_str(), writable.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT | DEBUG_ONLY_THIS_PROCESS, environment.data(), nullptr, &startup,
                      &process)) {
    Log("cannot start the installer, error " + std::to_string(GetLastError()));
    return 102;
  }
  DebugSetProcessKillOnExit(FALSE);
  Log("started " + Utf16ToUtf8Lenient(commandLine) + " with TMP=" + Utf16ToUtf8Lenient(tempRoot));

  std::vector<Seen> seen;
  std::vector<std::wstring> tempSeen;
  std::vector<HANDLE> held;   // threads held for the screenshot
  bool shotDone = false;      // taken, or given up: hold nothing more
  ULONGLONG heldSince = 0;
  ULONGLONG visibleSince = 0; // when the progress dialog was first seen on screen
  bool requested = false;
  bool ended = false;
  DWORD exitCode = 0;
  auto letGo = [&]() {
    for (HANDLE thread : held) {
      ResumeThread(thread);
      CloseHandle(thread);
    }
    held.clear();
    shotDone = true;
  };
  auto pollTemp = [&]() {
    for (const std::wstring& name : FolderEntries(tempRoot)) {
      bool known = false;
      for (const std::wstring& n : tempSeen) known = known || n == name;
      if (!known) {
        tempSeen.push_back(name);
        Log("temporary folder appeared: " + Utf16ToUtf8Lenient(tempRoot + L"\\" + name));
      }
    }
  };
  while (!ended) {
    DEBUG_EVENT event;
    if (WaitForDebugEvent(&event, 5)) {
      DWORD status = DBG_CONTINUE;
      switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
          if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
          break;
        case LOAD_DLL_DEBUG_EVENT:
          if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
          break;
        case CREATE_THREAD_DEBUG_EVENT:
          pollTemp();
          if (!shotDone && !tempSeen.empty()) {
            HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, event.dwThreadId);
            if (thread && SuspendThread(thread) != DWORD(-1)) {
              held.push_back(thread);
              if (!heldSince) heldSince = GetTickCount64();
              Log("holding a new thread of the installer until the dialog is on screen");
            } else if (thread) {
              CloseHandle(thread);
            }
          }
          break;
        case EXCEPTION_DEBUG_EVENT:
          if (!event.u.Exception.dwFirstChance || event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
            status = DBG_EXCEPTION_NOT_HANDLED;
          break;
        case EXIT_PROCESS_DEBUG_EVENT:
          exitCode = event.u.ExitProcess.dwExitCode;
          ended = true;
          break;
        default:
          break;
      }
      ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    pollTemp();
    Search search{process.dwProcessId, {}};
    EnumWindows(Collect, LPARAM(&search));
    for (HWND window : search.found) {
      std::wstring cls = WindowClass(window);
      if (cls.empty() || cls == L"IME") continue;  // already gone, or the input method's own window
      Seen* record = nullptr;
      for (Seen& s : seen)
        if (s.window == window) record = &s;
      if (!record) {
        if (!IsWindowVisible(window)) continue;  // described once it is on screen, with its controls
        seen.push_back(Seen{window, WindowText(window), cls});
        record = &seen.back();
        record->firstSeen = GetTickCount64();
        DescribeNew(window);
      }
      std::wstring caption;
      if (ReadWindowText(window, &caption) && caption != record->caption) {
        record->caption = caption;
        Log("  caption now " + Quoted(caption));
      }
      if (HWND bar = ProgressBarOf(window)) {
        // The limits come back as results: a PBRANGE pointer would not reach
        // another process.
        int low = 0, high = 0, position = 0;
        bool read = SendQuery(bar, PBM_GETRANGE, TRUE, &low) && SendQuery(bar, PBM_GETRANGE, FALSE, &high) &&
                    SendQuery(bar, PBM_GETPOS, 0, &position);
        if (read && (low != record->low || high != record->high || position != record->position)) {
          record->low = low;
          record->high = high;
          record->position = position;
          Log("  progress " + std::to_string(position) + " of " + std::to_string(low) + ".." +
              std::to_string(high));
        }
        // Debug events keep being answered meanwhile: drawing the dialog may
        // load a DLL, and the installer waits for each event to be continued.
        if (!shotDone && IsWindowVisible(window) && !visibleSince) visibleSince = GetTickCount64();
      } else if (cls == L"#32770" && !record->answered && GetTickCount64() - record->firstSeen > 1500) {
        int button = GetDlgItem(window, IDYES) ? IDYES : IDOK;
        if (HWND target = GetDlgItem(window, button)) {
          PostMessageW(target, BM_CLICK, 0, 0);
          record->answered = true;
          Log(std::string("  answered ") + (button == IDYES ? "Yes" : "OK"));
        }
      }
    }
    if (!shotDone && visibleSince) {
      ULONGLONG now = GetTickCount64();
      if (!requested && now - visibleSince > 700) {  // time for the dialog to draw itself
        HANDLE request = CreateFileW((shotDir + L"\\shot-request").c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, 0, nullptr);
        if (request != INVALID_HANDLE_VALUE) CloseHandle(request);
        requested = true;
      }
      bool taken = FileExists(shotDir + L"\\shot-done");
      if (taken || now - visibleSince > 20000) {
        Log(taken ? "  screenshot taken" : "  no screenshot (timed out)");
        letGo();
      }
    } else if (!shotDone && heldSince && GetTickCount64() - heldSince > 8000) {
      Log("no progress dialog within 8 s; letting the held threads go");
      letGo();
    }
    if (!ended && GetTickCount64() - startTick > 180000) {
      Log("the installer did not end within 180 s; stopping it");
      letGo();
      TerminateProcess(process.hProcess, 99);
    }
  }
  letGo();
  for (Seen& s : seen) Log("window gone: " + Utf16ToUtf8Lenient(s.className) + " " + Quoted(s.caption));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  Log("installer exit code " + std::to_string(exitCode));
  std::vector<std::wstring> left = FolderEntries(tempRoot);
  if (left.empty()) {
    Log("TMP is empty again: the temporary folder is gone");
  } else {
    for (const std::wstring& name : left) Log("left in TMP: " + Utf16ToUtf8Lenient(name));
  }
  return int(exitCode);
}
