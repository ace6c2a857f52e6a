// An exception that leaves the entry point still ends the run with exit code 1,
// the code of every failure (the helper links the stub's terminate handler).
#include <gtest/gtest.h>

#include "LaunchTestSupport.h"

using namespace launchtest;

TEST(RunExitCodeTest, UncaughtExceptionEndsWithOne) {
  Sandbox sandbox;
  HANDLE process = StartProcess(L"\"" + HelperPath() + L"\" throw", sandbox.Path());
  ASSERT_NE(process, nullptr);
  ASSERT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  GetExitCodeProcess(process, &exitCode);
  CloseHandle(process);
  EXPECT_EQ(exitCode, 1u);
}
