#include "driver/LaunchPackage.h"

#include <shellapi.h>

#include "driver/ErrorReport.h"
#include "driver/LaunchCommand.h"
#include "driver/ShellExecuteCall.h"
#include "fs/LookUpPath.h"
#include "ui/Messages.h"

namespace {

// The shell returns a pseudo instance value; 32 or less means it did not start
// the file even though the call itself succeeded.
const ULONG_PTR kShellStartedAbove = 32;

int LaunchThroughShell(const StubSettings& settings, OwnedHandle& process) {
  const WideString file = settings.ExecuteFile;
  const WideString parameters = ShellParameters(settings.ExecuteParameters, settings.Switches);

  SHELLEXECUTEINFOW info;
  ZeroMemory(&info, sizeof(info));
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  // "-y" promises a run without boxes, but the shell reports a file it cannot
  // open with a box of its own in our process, which would stall an unattended
  // install. Quiet runs ask the shell to stay silent; the failure still ends the
  // run with exit code 1.
  if (settings.Quiet)
    info.fMask |= SEE_MASK_FLAG_NO_UI;
  info.hwnd = nullptr;
  info.lpVerb = WantsElevation(file) ? L"runas" : nullptr;
  info.lpFile = file.Ptr();
  info.lpParameters = parameters.IsEmpty() ? nullptr : parameters.Ptr();
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  info.hProcess = nullptr;

  if (!CallShellExecuteEx(&info))
    return ExitFailure;
  process.Reset(info.hProcess);
  if (static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(info.hInstApp)) <= kShellStartedAbove) {
    // Success was reported but nothing started; a handle, should the shell have
    // given one anyway, is not waited on.
    process.Close();
    if (!settings.Quiet)
      ReportError(TextInstallerNotStarted);
    return ExitFailure;
  }
  return ExitSuccess;
}

int LaunchAsProcess(const StubSettings& settings, const WideString& tempFolder, OwnedHandle& process) {
  WideString runProgram = settings.RunProgram;
  if (runProgram.IsEmpty()) {
    runProgram = DefaultRunProgram;
    if (!PathIsFile(runProgram.Ptr())) {
      if (!settings.Quiet)
        ReportError(TextCantFindSetup);
      return ExitFailure;
    }
  }
  WideString commandLine;
  WideString programText;
  BuildProcessCommand(runProgram, tempFolder, settings.DirectoryPrefix, settings.Switches,
                      commandLine, programText);

  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started;
  ZeroMemory(&started, sizeof(started));
  // CreateProcessW may write into the command line, so it gets the string's own
  // writable buffer.
  WChar* writable = commandLine.GetBuffer(commandLine.Length());
  const BOOL ok = CreateProcessW(nullptr, writable, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &started);
  const DWORD error = GetLastError();
  commandLine.ReleaseBuffer();
  if (!ok) {
    if (!settings.Quiet) {
      const WideString text = StartFailureText(error, programText);
      ReportError(text.Ptr());
    }
    return ExitFailure;
  }
  CloseHandle(started.hThread);
  process.Reset(started.hProcess);
  return ExitSuccess;
}

}  // namespace

int LaunchPackage(const StubSettings& settings, const WideString& tempFolder, OwnedHandle& process) {
  process.Close();
  if (!settings.ExecuteFile.IsEmpty())
    return LaunchThroughShell(settings, process);
  return LaunchAsProcess(settings, tempFolder, process);
}
