/*
 * Gives the launch tests a place to run real programs and read back what they did. A test makes a
 * Sandbox, copies or writes programs into it, starts one there and, once that process has ended,
 * reads the file it left. Copying, writing, starting and reading report failure as false, null or
 * an empty text, so the caller has to check the result.
 */
#include "LaunchTestSupport.h"

#include <vector>

namespace launchtest {

std::wstring TestProgramFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  std::wstring folder = path;
  // The separator is kept so that a bare file name can be appended: C:\t\a.exe gives C:\t\.
  // Without a separator npos + 1 wraps to 0 and the result is empty.
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::wstring HelperPath() {
  return TestProgramFolder() + L"driver_test_helper.exe";
}

std::wstring ProbeDllPath() {
  return TestProgramFolder() + L"driver_test_probe.dll";
}

namespace {
// Works depth first, because RemoveDirectoryW only removes an empty folder.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // Following these two entries would recurse into the same folder or climb out of it.
      if (name == L"." || name == L"..")
        continue;
      const std::wstring path = folder + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        // DeleteFileW refuses a read-only file, so the attributes are reset first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}
}  // namespace

Sandbox::Sandbox() {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  // CreateDirectoryW fails on a name that exists, so success means a new folder. Each retry shifts
  // the number in the name.
  for (unsigned attempt = 0;; attempt++) {
    path_ = std::wstring(temp) + L"drv" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(GetTickCount() + attempt);
    if (CreateDirectoryW(path_.c_str(), nullptr) || attempt > 100)
      break;
  }
}

Sandbox::~Sandbox() {
  RemoveTree(path_);
}

bool Sandbox::CopyIn(const std::wstring& source, const std::wstring& name) const {
  return CopyFileW(source.c_str(), File(name).c_str(), FALSE) != FALSE;
}

bool Sandbox::WriteText(const std::wstring& name, const std::string& bytes) const {
  HANDLE file = CreateFileW(File(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

CurrentFolderScope::CurrentFolderScope(const std::wstring& folder) {
  wchar_t current[MAX_PATH + 1] = {};
  GetCurrentDirectoryW(MAX_PATH + 1, current);
  previous_ = current;
  SetCurrentDirectoryW(folder.c_str());
}

CurrentFolderScope::~CurrentFolderScope() {
  SetCurrentDirectoryW(previous_.c_str());
}

std::wstring ReadReport(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::wstring();
  // The size is in bytes and the text in 16-bit units, so an odd last byte is dropped.
  std::vector<wchar_t> text(GetFileSize(file, nullptr) / sizeof(wchar_t));
  DWORD read = 0;
  ReadFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &read, nullptr);
  CloseHandle(file);
  return std::wstring(text.begin(), text.end());
}

HANDLE StartProcess(const std::wstring& commandLine, const std::wstring& folder) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started = {};
  // CreateProcessW may write into the command line, so it gets a zero-terminated copy of its own.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(0);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &started))
    return nullptr;
  // Only the thread handle is closed here; the caller must close the returned process handle.
  CloseHandle(started.hThread);
  return started.hProcess;
}

}  // namespace launchtest
