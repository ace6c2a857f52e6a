#pragma once
// Authenticode signing of a built installer with osslsigncode. The signature
// (the certificate table) goes after the appended archive, where neither the
// config scan nor the archive search looks, so a signed installer runs as before.
#include <filesystem>
#include <string>
#include <vector>

namespace builder {

// Signs file in place (through a sibling temporary file). False with *error
// when the tool cannot be started or reports a failure.
bool SignFile(const std::string& tool, const std::filesystem::path& cert, const std::filesystem::path& key,
              const std::filesystem::path& file, std::string* error);

// Runs a program (searched on PATH) with arguments and waits; the exit code, or
// -1 when it could not be started.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace builder
