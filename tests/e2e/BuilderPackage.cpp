// A package for the builder's round-trip tests: started by an installer, it
// writes its command line, its current folder and a listing of the tree it finds
// there (BuilderTree.h) to the file named by BUILDER_PACKAGE_OUT, UTF-16LE, one
// item a line.
#include <windows.h>

#include "BuilderTree.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t out[4096];
  DWORD n = GetEnvironmentVariableW(L"BUILDER_PACKAGE_OUT", out, 4096);
  if (n == 0 || n >= 4096) return 3;
  wchar_t current[4096];
  DWORD length = GetCurrentDirectoryW(4096, current);
  if (length == 0 || length >= 4096) return 4;

  std::wstring report = L"cmdline=" + std::wstring(GetCommandLineW()) + L"\n";
  report += L"cwd=" + std::wstring(current) + L"\n";
  for (const std::wstring& line : builder_e2e::ListTree(current)) report += L"item=" + line + L"\n";

  HANDLE file = CreateFileW(out, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 5;
  DWORD written = 0;
  BOOL ok = WriteFile(file, report.data(), DWORD(report.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(file);
  return ok ? 0 : 6;
}
