#pragma once
// The text rules of the package launch: the shell verb, the shell parameters and
// the command line of the process way. Pure text, so they are tested without
// starting anything.
#include "base/Strings.h"

// The name the process way runs when no RunProgram is configured.
extern const WChar DefaultRunProgram[];

// True when the text from the last "." of executeFile to its end is ".exe" in any
// letter case and that "." is not the first character: such a file is opened
// with the "runas" verb, anything else with its default action.
bool WantsElevation(const WideString& executeFile);

// executeParameters, then a space (only between two non-empty parts) and switches.
WideString ShellParameters(const WideString& executeParameters, const WideString& switches);

// The process way's command line. runProgram is the configured program or
// DefaultRunProgram. "%%T\" becomes tempFolder with a trailing backslash, then
// "%%T" becomes tempFolder as it is; programText receives the program as it stood
// between the two replacements (it names the program in a start failure message).
// Switches follow after a space; directoryPrefix goes in front with no quotes.
void BuildProcessCommand(const WideString& runProgram, const WideString& tempFolder,
                         const WideString& directoryPrefix, const WideString& switches,
                         WideString& commandLine, WideString& programText);
