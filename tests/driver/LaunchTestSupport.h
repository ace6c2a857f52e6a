#pragma once
// Shared by the launch and hardening tests under Wine: a private folder under the
// temporary-files folder, the helper programs built beside the tests, and
// reading the helper's reports.
#include <windows.h>

#include <string>

namespace launchtest {

// The folder this test program lives in, with a trailing backslash.
std::wstring TestProgramFolder();
// The helper program (LaunchHelper.cpp) and the probe DLL built beside the tests.
std::wstring HelperPath();
std::wstring ProbeDllPath();

// A fresh folder below the temporary-files folder, removed with its contents on
// destruction. Path without a trailing separator.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  const std::wstring& Path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }
  bool CopyIn(const std::wstring& source, const std::wstring& name) const;
  bool WriteText(const std::wstring& name, const std::string& bytes) const;

 private:
  std::wstring path_;
};

// Makes a folder the current directory for a scope (the launch expects the
// temporary folder to be current) and puts the previous one back.
class CurrentFolderScope {
 public:
  explicit CurrentFolderScope(const std::wstring& folder);
  ~CurrentFolderScope();

 private:
  std::wstring previous_;
};

// The helper's UTF-16 report, or an empty text when the file is missing.
std::wstring ReadReport(const std::wstring& path);

// Starts a command line in the given folder; the handle owns the process.
HANDLE StartProcess(const std::wstring& commandLine, const std::wstring& folder);

}  // namespace launchtest
