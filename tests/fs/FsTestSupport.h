#pragma once
// Real folders and files for the Windows file-system tests: each test gets its
// own folder below the Windows temp path, removed again (independently of the
// code under test) when the test ends.
#include <windows.h>

#include <string>

std::string Narrow(const std::wstring& text);

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Full path of the folder, no trailing separator.
  const std::wstring& Path() const { return path_; }
  // Path() + "\\" + relative.
  std::wstring operator/(const std::wstring& relative) const { return path_ + L"\\" + relative; }

 private:
  std::wstring path_;
};

// Test-side helpers that do not go through the code under test.
void WriteTestFile(const std::wstring& path, const std::string& content);
std::string ReadTestFile(const std::wstring& path);
void MakeTestFolder(const std::wstring& path);
bool ItemExists(const std::wstring& path);
bool IsTestFolder(const std::wstring& path);
// Deletes a tree whatever its attributes (the scratch clean-up).
void DeleteTestTree(const std::wstring& path);

// Sets an environment variable for this test and restores the old value after.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const std::wstring& value);
  ~ScopedEnvironment();

 private:
  std::wstring name_;
  std::wstring old_;
  bool hadOld_;
};
