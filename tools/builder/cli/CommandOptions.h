#pragma once
// The builder's command line: its commands, the table of their options and the
// help text. Main.cpp only runs what this gives.
#include <filesystem>
#include <string>
#include <vector>

#include "tools/builder/cli/HelpParts.h"
#include "tools/builder/cli/StderrReporter.h"
#include "tools/builder/story/Builder.h"

namespace builder {

enum CommandBit : unsigned {
  kCommandBuild = 1,
  kCommandList = 2,
  kCommandCheck = 4,
  kCommandVerify = 8,
  kCommandBuildOrCheck = kCommandBuild | kCommandCheck,
  kCommandReadsPayload = kCommandBuild | kCommandCheck | kCommandVerify,
  kCommandAny = kCommandBuild | kCommandList | kCommandCheck | kCommandVerify,
};

// Everything the command line asks for.
struct Invocation {
  unsigned command = 0;  // a CommandBit, or 0 for a bare --help / --version
  BuildOptions build;    // build, and check's config, defines and payload; verify's payload
  std::filesystem::path installer;  // list, verify
  bool json = false;                // list --json, verify --json
  Verbosity verbosity = Verbosity::Normal;
  bool quietOrVerboseGiven = false;
  bool mtimeGiven = false;
  bool signTimeoutGiven = false;
  bool optimizeGiven = false;
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name, response files ("@FILE")
// expanded. False for a usage error (exit code kExitUsage), which d receives.
bool ParseCommandLine(const std::vector<std::string>& args, Invocation* invocation, Diagnostics* d);

// What the environment adds: SOURCE_DATE_EPOCH, unless --mtime was given.
// False with an error in d for a value that is not a time (a usage error).
bool ApplyEnvironment(Invocation* invocation, Diagnostics* d);

// The help: usage, the options of each command, exit codes; as parts (for
// the man page and the completion) and as the --help text.
HelpParts HelpContents();
std::string HelpText();
const char* VersionText();

}  // namespace builder
