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

namespace {

void SubstituteTempFolder(WideString& text, const WideString& tempFolder, const WideString& folderWithSlash) {
  ReplaceAll(text, WidenAscii("%%T\\"), folderWithSlash);
  ReplaceAll(text, WidenAscii("%%T"), tempFolder);
}

uint32_t FirstBlank(const WideString& text) {
  for (uint32_t i = 0; i < text.Length(); ++i)
    if (text[i] == ' ' || text[i] == '\t') return i;
  return text.Length();
}

}  // namespace

void BuildProcessCommand(const WideString& runProgram, const WideString& tempFolder,
                         const WideString& directoryPrefix, const WideString& switches,
                         WideString& commandLine, WideString& programText) {
  WideString program = runProgram;
  WideString folderWithSlash = tempFolder;
  EnsureTrailingSlash(folderWithSlash);
  ReplaceAll(program, WidenAscii("%%T\\"), folderWithSlash);
  programText = program;
  ReplaceAll(program, WidenAscii("%%T"), tempFolder);

  // The temporary folder comes from the user's environment and may hold blanks
  // ("C:\Users\Jo Ann\..."). Starting an unquoted command line with it would let
  // CreateProcessW try each blank-separated beginning as a program of its own
  // (C:\Users\Jo.exe first). So when the program itself starts with the folder,
  // its first token is quoted; the config author's own blanks still separate it
  // from its arguments.
  if (directoryPrefix.IsEmpty() && runProgram.Find(WidenAscii("%%T")) == 0 &&
      FirstBlank(tempFolder) < tempFolder.Length()) {
    const uint32_t tokenEnd = FirstBlank(runProgram);
    WideString token = runProgram.Left(tokenEnd);
    WideString rest = runProgram.Mid(tokenEnd);
    SubstituteTempFolder(token, tempFolder, folderWithSlash);
    SubstituteTempFolder(rest, tempFolder, folderWithSlash);
    program.Empty();
    program += '"';
    program += token;
    program += '"';
    program += rest;
  }

  if (!switches.IsEmpty()) {
    program += ' ';
    program += switches;
  }
  commandLine = directoryPrefix;
  commandLine += program;
}
