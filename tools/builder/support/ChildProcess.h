#pragma once
// Helper programs the build starts and waits for (the signing tools): found on
// PATH, started without a terminal, registered so that an interrupt ends them
// before it removes the build's files.
#include <string>
#include <vector>

namespace builder {

// Runs a program with arguments and waits; its exit code, or -1 when it could not
// be started. The program runs without a terminal: its standard input is input
// (then end of file) or empty.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& input = std::string());

// The full path of name found on PATH (on Windows also name.exe), or "".
std::string FindOnPath(const std::string& name);

}  // namespace builder
