// A package for the extraction's end-to-end tests: started by the installer from
// its temporary folder, it records every file and folder below its current
// folder with attributes, last-write time, size and a hash of the contents, so
// the test can compare the extracted tree after the folder is gone. Writes UTF-8
// lines "path<TAB>attributes hex<TAB>modified<TAB>size<TAB>hash" to the file
// named by E2E_SNAPSHOT_OUT; folders end with a backslash.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/Utf.h"

namespace {

uint64_t HashFile(const std::wstring& path) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  static unsigned char buffer[1 << 16];
  DWORD n = 0;
  while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0)
    for (DWORD i = 0; i < n; ++i) hash = (hash ^ buffer[i]) * 1099511628211ull;
  CloseHandle(h);
  return hash;
}

void List(const std::wstring& folder, const std::wstring& prefix, std::string& out) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::wstring full = folder + L"\\" + name;
    uint64_t modified = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    char numbers[96];
    snprintf(numbers, sizeof numbers, "\t%08lx\t%llu\t%llu\t%016llx\n", (unsigned long)data.dwFileAttributes,
             (unsigned long long)modified, (unsigned long long)(isFolder ? 0 : size),
             (unsigned long long)(isFolder ? 0 : HashFile(full)));
    out += Utf16ToUtf8Lenient(prefix + name + (isFolder ? L"\\" : L"")) + numbers;
    if (isFolder) List(full, prefix + name + L"\\", out);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t buffer[32768];
  DWORD n = GetCurrentDirectoryW(32768, buffer);
  std::string report;
  List(std::wstring(buffer, n < 32768 ? n : 0), L"", report);
  n = GetEnvironmentVariableW(L"E2E_SNAPSHOT_OUT", buffer, 32768);
  if (n == 0 || n >= 32768) return 2;
  HANDLE file = CreateFileW(buffer, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(file, report.data(), (DWORD)report.size(), &written, nullptr);
  CloseHandle(file);
  return 0;
}
