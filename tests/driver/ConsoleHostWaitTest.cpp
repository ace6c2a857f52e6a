// A console package started without a console gets a console host that takes
// the package's current directory as its own and, under Wine, outlives a
// package that ends at once by seconds: the folder cannot be removed until the
// host has ended. The stub waits for that host (bounded) before the removal.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "LaunchTestSupport.h"
#include "driver/ConsoleHostWait.h"
#include "driver/OwnedHandle.h"

using namespace launchtest;

namespace {

std::wstring ConsoleHelperPath() {
  return TestProgramFolder() + L"driver_test_console.exe";
}

// Starts the console helper in folder with a console of its own, as a GUI
// process's console child gets one.
HANDLE StartConsolePackage(const std::wstring& arguments, const std::wstring& folder) {
  std::wstring commandLine = L"\"" + ConsoleHelperPath() + L"\" " + arguments;
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                      folder.c_str(), &startup, &started))
    return nullptr;
  CloseHandle(started.hThread);
  return started.hProcess;
}

// Ids of the running processes whose parent is parentId and whose file name is name.
std::vector<DWORD> ChildrenNamed(DWORD parentId, const wchar_t* name) {
  std::vector<DWORD> ids;
  OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL found = Process32FirstW(snapshot.UnsafeGet(), &entry); found;
       found = Process32NextW(snapshot.UnsafeGet(), &entry))
    if (entry.th32ParentProcessID == parentId && _wcsicmp(entry.szExeFile, name) == 0)
      ids.push_back(entry.th32ProcessID);
  return ids;
}

TEST(ConsoleHostWaitTest, TheHostHoldsThePackagesFolderUntilItEnds) {
  Sandbox sandbox;
  const std::wstring folder = sandbox.File(L"temp");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  OwnedHandle package(StartConsolePackage(L"", folder));
  ASSERT_TRUE(package.IsValid());
  ASSERT_EQ(WaitForSingleObject(package.UnsafeGet(), 30000), WAIT_OBJECT_0);

  // The package has ended, its console host has not, and the folder is its
  // current directory.
  EXPECT_EQ(ChildrenNamed(GetProcessId(package.UnsafeGet()), L"conhost.exe").size(), 1u);
  EXPECT_FALSE(RemoveDirectoryW(folder.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  EXPECT_TRUE(WaitForConsoleHosts(package.UnsafeGet(), kConsoleHostWaitLimit));
  EXPECT_TRUE(RemoveDirectoryW(folder.c_str())) << GetLastError();
}

TEST(ConsoleHostWaitTest, AHostKeptAliveEndsTheWaitAtTheLimit) {
  Sandbox sandbox;
  OwnedHandle package(StartConsolePackage(L"leave", sandbox.Path()));
  ASSERT_TRUE(package.IsValid());
  ASSERT_EQ(WaitForSingleObject(package.UnsafeGet(), 30000), WAIT_OBJECT_0);
  const DWORD packageId = GetProcessId(package.UnsafeGet());
  const std::vector<DWORD> stayers = ChildrenNamed(packageId, L"driver_test_console.exe");
  ASSERT_EQ(stayers.size(), 1u);

  // The process left on the package's console keeps its host alive.
  const DWORD start = GetTickCount();
  EXPECT_FALSE(WaitForConsoleHosts(package.UnsafeGet(), 700));
  const DWORD spent = GetTickCount() - start;
  EXPECT_GE(spent, 650u);
  EXPECT_LT(spent, 5000u);

  OwnedHandle stayer(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, stayers[0]));
  ASSERT_TRUE(stayer.IsValid());
  TerminateProcess(stayer.UnsafeGet(), 0);
  WaitForSingleObject(stayer.UnsafeGet(), 10000);
  EXPECT_TRUE(WaitForConsoleHosts(package.UnsafeGet(), kConsoleHostWaitLimit));
}

// A GUI package has no console host: nothing to wait for.
TEST(ConsoleHostWaitTest, AWindowsPackageHasNoHost) {
  Sandbox sandbox;
  OwnedHandle package(StartProcess(L"\"" + HelperPath() + L"\" sleep 0", sandbox.Path()));
  ASSERT_TRUE(package.IsValid());
  ASSERT_EQ(WaitForSingleObject(package.UnsafeGet(), 30000), WAIT_OBJECT_0);
  const DWORD start = GetTickCount();
  EXPECT_TRUE(WaitForConsoleHosts(package.UnsafeGet(), kConsoleHostWaitLimit));
  EXPECT_LT(GetTickCount() - start, 1000u);
}

}  // namespace
