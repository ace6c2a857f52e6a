/*
 * Creates real directories and files for the file-system tests through direct Win32 calls, so that
 * a fault in the code under test cannot hide itself. A ScratchFolder claims an unused name and
 * deletes the whole tree when it goes out of scope. Set-up problems are recorded as test failures,
 * while the probes return plain values. ScopedEnvironment changes the process-wide environment, so
 * objects for the same name must be destroyed in reverse order.
 */
#include "FsTestSupport.h"

#include <gtest/gtest.h>

std::string Narrow(const std::wstring& text) {
  std::string s;
  // Characters outside ASCII become '?', which is enough for failure messages.
  for (wchar_t c : text) s += c < 0x80 ? static_cast<char>(c) : '?';
  return s;
}

ScratchFolder::ScratchFolder() {
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) ADD_FAILURE() << "no temp path";
  static unsigned counter = 0;
  for (;;) {
    path_ = std::wstring(temp, n) + L"fs-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    if (CreateDirectoryW(path_.c_str(), nullptr)) break;
    // Only a taken name is worth another number. Any other error, such as a missing parent folder,
    // would repeat forever, so it is recorded and the loop ends.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      ADD_FAILURE() << "cannot create " << Narrow(path_);
      break;
    }
  }
}

ScratchFolder::~ScratchFolder() { DeleteTestTree(path_); }

void WriteTestFile(const std::wstring& path, const std::string& content) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A fatal assertion leaves only this function, and the calling test runs on.
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << Narrow(path);
  DWORD written = 0;
  if (!content.empty()) WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(h);
  ASSERT_EQ(content.size(), written);
}

std::string ReadTestFile(const std::wstring& path) {
  // Sharing read, write and delete lets a test read a file that the code under test still holds
  // open for writing.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string content;
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) content.append(buffer, n);
  CloseHandle(h);
  return content;
}

void MakeTestFolder(const std::wstring& path) {
  EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << Narrow(path) << " error " << GetLastError();
}

bool ItemExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsTestFolder(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void DeleteTestTree(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return;
  // Clears read-only, which would block deletion. The checks below use the attributes saved in a.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) {  // a link: never into its target
    // RemoveDirectoryW removes a link to a folder and fails on a link to a file, which DeleteFileW
    // then removes.
    if (!RemoveDirectoryW(path.c_str())) DeleteFileW(path.c_str());
    return;
  }
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  WIN32_FIND_DATAW record;
  HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &record);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = record.cFileName;
      if (name != L"." && name != L"..") DeleteTestTree(path + L"\\" + name);
    } while (FindNextFileW(h, &record));
    FindClose(h);
  }
  RemoveDirectoryW(path.c_str());
}

ScopedEnvironment::ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
  wchar_t buffer[32768];
  DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
  // On success n leaves out the terminator. A value of 32768 or more would be the size needed,
  // with nothing usable in the buffer.
  hadOld_ = n > 0 && n < 32768;
  if (hadOld_) old_.assign(buffer, n);
  SetEnvironmentVariableW(name, value.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
  // A null value deletes the variable.
  SetEnvironmentVariableW(name_.c_str(), hadOld_ ? old_.c_str() : nullptr);
}
