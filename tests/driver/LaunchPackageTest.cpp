// The launch and the foreground hand-off under Wine, with real small programs:
// the process way and the shell way, their failures, and the window search.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "LaunchTestSupport.h"
#include "driver/ErrorReport.h"
#include "driver/ForegroundHandOff.h"
#include "driver/LaunchPackage.h"
#include "ui/SystemErrorText.h"

using namespace launchtest;

namespace {

std::vector<std::wstring> reported;
void CollectError(const WChar* text) {
  reported.push_back(text);
}

WideString Wide(const std::wstring& s) {
  return WideString(s.c_str());
}

// Settings as the run sequence leaves them for the process way: nothing to open
// through the shell, the built-in prefix.
StubSettings ProcessWaySettings() {
  StubSettings settings;
  settings.ExecuteFile.Empty();
  return settings;
}

class LaunchPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reported.clear();
    previousSink_ = ReplaceErrorSinkForTest(CollectError);
    ASSERT_TRUE(sandbox_.CopyIn(HelperPath(), L"setup.exe"));
    ASSERT_TRUE(sandbox_.CopyIn(HelperPath(), L"app.exe"));
  }
  void TearDown() override { ReplaceErrorSinkForTest(previousSink_); }

  // Launches from the sandbox as current directory, waits through the hand-off.
  int Launch(const StubSettings& settings) {
    CurrentFolderScope inSandbox(sandbox_.Path());
    OwnedHandle process;
    const int exitCode = LaunchPackage(settings, Wide(sandbox_.Path()), process);
    hadProcess_ = process.IsValid();
    if (hadProcess_) {
      HandOffForeground(process);
      EXPECT_FALSE(process.IsValid());
    }
    return exitCode;
  }

  Sandbox sandbox_;
  ErrorSink previousSink_ = nullptr;
  bool hadProcess_ = false;
};

TEST_F(LaunchPackageTest, DefaultSetupExeRunsWithPrefixAndSwitches) {
  StubSettings settings = ProcessWaySettings();
  settings.Switches = L"record out.txt";
  EXPECT_EQ(Launch(settings), ExitSuccess);
  EXPECT_TRUE(hadProcess_);
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(ReadReport(sandbox_.File(L"out.txt")), L".\\setup.exe record out.txt\n" + sandbox_.Path());
}

TEST_F(LaunchPackageTest, MissingSetupExeFailsWithItsMessage) {
  ASSERT_TRUE(DeleteFileW(sandbox_.File(L"setup.exe").c_str()));
  // A folder of that name is no program either.
  ASSERT_TRUE(CreateDirectoryW(sandbox_.File(L"setup.exe").c_str(), nullptr));
  StubSettings settings = ProcessWaySettings();
  EXPECT_EQ(Launch(settings), ExitFailure);
  EXPECT_FALSE(hadProcess_);
  EXPECT_EQ(reported, std::vector<std::wstring>{L"Can not find setup.exe"});

  reported.clear();
  settings.Quiet = true;
  EXPECT_EQ(Launch(settings), ExitFailure);
  EXPECT_TRUE(reported.empty());
}

TEST_F(LaunchPackageTest, ConfiguredProgramWithTempFolderAndEmptyPrefix) {
  ASSERT_TRUE(DeleteFileW(sandbox_.File(L"setup.exe").c_str()));  // not needed when configured
  StubSettings settings = ProcessWaySettings();
  settings.DirectoryPrefix.Empty();
  settings.RunProgram = L"%%T\\app.exe record %%T\\out.txt";
  EXPECT_EQ(Launch(settings), ExitSuccess);
  const std::wstring folder = sandbox_.Path();
  EXPECT_EQ(ReadReport(sandbox_.File(L"out.txt")),
            folder + L"\\app.exe record " + folder + L"\\out.txt\n" + folder);
}

TEST_F(LaunchPackageTest, StartFailureShowsTheSystemTextWithTheProgram) {
  ASSERT_TRUE(sandbox_.WriteText(L"bad.exe", "this is not a program\r\n"));
  StubSettings settings = ProcessWaySettings();
  settings.DirectoryPrefix.Empty();
  settings.RunProgram = L"%%T\\bad.exe /d=%%T";
  settings.Switches = L"/s";
  EXPECT_EQ(Launch(settings), ExitFailure);
  EXPECT_FALSE(hadProcess_);
  ASSERT_EQ(reported.size(), 1u);
  // The program text is the one between the two substitutions, without the
  // prefix and the switches.
  const std::wstring program = sandbox_.Path() + L"\\bad.exe /d=%%T";
  const std::wstring& text = reported[0];
  SCOPED_TRACE(text);
  EXPECT_EQ(text.find(L"%1"), std::wstring::npos);
  EXPECT_NE(text.find(program), std::wstring::npos);
  EXPECT_EQ(text.find(L"/s"), std::wstring::npos);

  reported.clear();
  settings.Quiet = true;
  EXPECT_EQ(Launch(settings), ExitFailure);
  EXPECT_TRUE(reported.empty());
}

TEST_F(LaunchPackageTest, MissingConfiguredProgramReportsTheSystemText) {
  StubSettings settings = ProcessWaySettings();
  settings.RunProgram = L"absent.exe";
  EXPECT_EQ(Launch(settings), ExitFailure);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_FALSE(reported[0].empty());
}

TEST_F(LaunchPackageTest, ShellOpensExecuteFileWithParametersAndSwitches) {
  StubSettings settings;
  settings.ExecuteFile = L"app.exe";
  settings.ExecuteParameters = L"record";
  settings.Switches = L"out.txt";
  settings.RunProgram = L"ignored.exe";
  EXPECT_EQ(Launch(settings), ExitSuccess);
  EXPECT_TRUE(hadProcess_);
  EXPECT_TRUE(reported.empty());
  const std::wstring report = ReadReport(sandbox_.File(L"out.txt"));
  EXPECT_NE(report.find(L"record out.txt\n"), std::wstring::npos) << report;
}

TEST_F(LaunchPackageTest, ShellWithoutParametersPassesSwitchesAlone) {
  StubSettings settings;
  settings.ExecuteFile = L"APP.EXE";
  settings.Switches = L"record out.txt";
  EXPECT_EQ(Launch(settings), ExitSuccess);
  EXPECT_NE(ReadReport(sandbox_.File(L"out.txt")).find(L" record out.txt\n"), std::wstring::npos);
}

// The hand-off: searched every 100 ms, the first window gets the foreground, then
// the wait. The control run shows the helper's window does not take the
// foreground by itself.
TEST(LaunchHandOffTest, LateWindowIsGivenTheForeground) {
  Sandbox sandbox;
  const std::wstring helper = L"\"" + HelperPath() + L"\" window ";

  HANDLE control = StartProcess(helper + L"200 control.txt", sandbox.Path());
  ASSERT_NE(control, nullptr);
  WaitForSingleObject(control, INFINITE);
  CloseHandle(control);
  // Under Wine a new window takes the foreground by itself when no other window
  // holds it (another test's window may or may not at that moment), so the
  // control run only tells whether the hand-off below proves anything.
  const bool controlInBackground = ReadReport(sandbox.File(L"control.txt")) == L"background";
  if (!controlInBackground)
    printf("note: the control window took the foreground by itself this time\n");

  OwnedHandle process(StartProcess(helper + L"2000 handed.txt", sandbox.Path()));
  ASSERT_TRUE(process.IsValid());
  const HANDLE raw = process.UnsafeGet();
  HANDLE watch = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), raw, GetCurrentProcess(), &watch, SYNCHRONIZE, FALSE, 0));
  const DWORD start = GetTickCount();
  HandOffForeground(process);
  EXPECT_GE(GetTickCount() - start, 2000u);
  EXPECT_FALSE(process.IsValid());
  // It returned only after the process had ended.
  EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0);
  CloseHandle(watch);
  EXPECT_EQ(ReadReport(sandbox.File(L"handed.txt")), L"foreground");
}

TEST(LaunchHandOffTest, ProcessWithoutWindowEndsTheSearch) {
  Sandbox sandbox;
  const std::wstring helper = L"\"" + HelperPath() + L"\" sleep ";
  for (const wchar_t* delay : {L"0", L"700"}) {
    SCOPED_TRACE(delay);
    OwnedHandle process(StartProcess(helper + delay, sandbox.Path()));
    ASSERT_TRUE(process.IsValid());
    if (delay[0] == L'0')
      WaitForSingleObject(process.UnsafeGet(), INFINITE);  // already ended before the call
    const DWORD start = GetTickCount();
    HandOffForeground(process);
    EXPECT_LT(GetTickCount() - start, 15000u);  // generous under load; a hang never returns
    EXPECT_FALSE(process.IsValid());
  }
}

TEST(LaunchHandOffTest, MatchProcessWindowStopsAtTheFirstWindowOfTheProcess) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"LaunchHandOffTestWindow";
  RegisterClassW(&windowClass);
  // Hidden and zero-sized: neither is looked at.
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                windowClass.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  WindowSearch search = {GetCurrentProcessId(), nullptr};
  EXPECT_FALSE(MatchProcessWindow(window, reinterpret_cast<LPARAM>(&search)));
  EXPECT_EQ(search.window, window);

  WindowSearch other = {GetCurrentProcessId() + 4, nullptr};
  EXPECT_TRUE(MatchProcessWindow(window, reinterpret_cast<LPARAM>(&other)));
  EXPECT_EQ(other.window, nullptr);

  WindowSearch enumerated = {GetCurrentProcessId(), nullptr};
  EnumWindows(MatchProcessWindow, reinterpret_cast<LPARAM>(&enumerated));
  DWORD owner = 0;
  GetWindowThreadProcessId(enumerated.window, &owner);
  EXPECT_EQ(owner, GetCurrentProcessId());
  DestroyWindow(window);
}

}  // namespace
