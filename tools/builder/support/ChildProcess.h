#pragma once
// Helper programs the build starts and waits for (the signing tools): found on
// PATH, started without a terminal, registered so that an interrupt ends them
// before it removes the build's files.
#include <string>
#include <vector>

namespace builder {

// How a program is run: its standard input (then end of file; empty: none), a
// time limit, and whether its output is dropped (a check whose own messages
// would only repeat the builder's one-line error).
struct RunSettings {
  std::string input;
  unsigned timeoutMs = 0;  // 0: no limit
  bool discardOutput = false;
  // Its standard output goes to our standard error: a tool's chatter must not
  // mix with what a script reads from our standard output.
  bool outputToStderr = false;
};

struct RunOutcome {
  int exitCode = -1;      // -1 when it could not be started or was ended by a signal
  bool timedOut = false;  // the time limit ran out: it was ended (with its process group)
};

// Runs a program with arguments and waits, at most settings.timeoutMs. The
// program runs without a terminal, in a session (process group) of its own, so
// that ending it ends whatever it started too.
RunOutcome RunProgramLimited(const std::string& program, const std::vector<std::string>& arguments,
                             const RunSettings& settings);

// The same without a limit: the exit code, or -1 when it could not be started.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& input = std::string());

// The full path of name found on PATH (on Windows also name.exe), or "".
std::string FindOnPath(const std::string& name);

}  // namespace builder
