#include "driver/LaunchCommand.h"

#include "base/Text.h"
#include "fs/PathText.h"

const WChar DefaultRunProgram[] = WTEXT("setup.exe");

bool WantsElevation(const WideString& executeFile) {
  const int dot = executeFile.ReverseFind('.');
  if (dot <= 0)
    return false;
  return EqualsNoCase(executeFile.Mid(static_cast<uint32_t>(dot)), WidenAscii(".exe"));
}

WideString ShellParameters(const WideString& executeParameters, const WideString& switches) {
  WideString parameters = executeParameters;
  if (!switches.IsEmpty()) {
    if (!parameters.IsEmpty())
      parameters += ' ';
    parameters += switches;
  }
  return parameters;
}

void BuildProcessCommand(const WideString& runProgram, const WideString& tempFolder,
                         const WideString& directoryPrefix, const WideString& switches,
                         WideString& commandLine, WideString& programText) {
  WideString program = runProgram;
  WideString folderWithSlash = tempFolder;
  EnsureTrailingSlash(folderWithSlash);
  ReplaceAll(program, WidenAscii("%%T\\"), folderWithSlash);
  programText = program;
  ReplaceAll(program, WidenAscii("%%T"), tempFolder);
  if (!switches.IsEmpty()) {
    program += ' ';
    program += switches;
  }
  commandLine = directoryPrefix;
  commandLine += program;
}
