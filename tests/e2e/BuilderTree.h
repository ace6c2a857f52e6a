#pragma once
// One line per item of a folder tree, sorted: the relative path, kind, size, a
// hash of the content, the attributes that survive a trip through an
// installer, and the modification time. The round-trip tests list the payload
// folder with it and the package lists what it finds after extraction, so the
// two listings must match line for line.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace builder_e2e {

inline uint64_t HashFile(const std::wstring& path) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  static unsigned char buffer[1 << 16];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) {
    for (DWORD i = 0; i < got; ++i) hash = (hash ^ buffer[i]) * 1099511628211ull;
  }
  CloseHandle(file);
  return hash;
}

inline void ListTree(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>* lines) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    uint64_t size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    uint64_t modified = uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
    DWORD attributes = data.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
    wchar_t line[160];
    swprintf(line, 160, L"|%ls|%llu|%016llx|%04lx|%llu", isFolder ? L"folder" : L"file",
             isFolder ? 0ull : (unsigned long long)size,
             isFolder ? 0ull : (unsigned long long)HashFile(folder + L"\\" + name), (unsigned long)attributes,
             (unsigned long long)modified);
    lines->push_back(prefix + name + line);
    if (isFolder) ListTree(folder + L"\\" + name, prefix + name + L"\\", lines);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

inline std::vector<std::wstring> ListTree(const std::wstring& folder) {
  std::vector<std::wstring> lines;
  ListTree(folder, L"", &lines);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// What the package (BuilderPackage.cpp) wrote: UTF-16LE lines "cmdline=",
// "cwd=" and one "item=" per ListTree line.
struct PackageReport {
  std::wstring commandLine, currentFolder;
  std::vector<std::wstring> items;
};

inline bool ReadReport(const std::wstring& path, PackageReport* report) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::wstring text;
  wchar_t buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) text.append(buffer, got / sizeof(wchar_t));
  CloseHandle(file);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    start = end == std::wstring::npos ? text.size() : end + 1;
    if (line.compare(0, 8, L"cmdline=") == 0) report->commandLine = line.substr(8);
    else if (line.compare(0, 4, L"cwd=") == 0) report->currentFolder = line.substr(4);
    else if (line.compare(0, 5, L"item=") == 0) report->items.push_back(line.substr(5));
  }
  return true;
}

}  // namespace builder_e2e
