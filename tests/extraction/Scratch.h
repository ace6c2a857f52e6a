#pragma once
// A private folder below the Windows temporary folder for one test, removed with
// everything in it (read-only files included) when the test ends; and small
// whole-file probes of what the code under test left there.
#include <windows.h>

#include <cstdint>
#include <string>

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::wstring& Path() const { return path_; }  // ends with a backslash
  std::wstring operator/(const std::wstring& name) const { return path_ + name; }

 private:
  std::wstring path_;
};

void RemoveTree(const std::wstring& path);
bool Exists(const std::wstring& path);
bool IsFolder(const std::wstring& path);
std::string ReadWhole(const std::wstring& path);
void WriteWhole(const std::wstring& path, const std::string& bytes);
uint32_t AttributesOf(const std::wstring& path);  // INVALID_FILE_ATTRIBUTES when absent
uint64_t ModifiedTimeOf(const std::wstring& path);  // files and folders; 0 on failure
// Names directly in a folder, sorted, without "." and "..".
std::wstring ListFolder(const std::wstring& folder);
