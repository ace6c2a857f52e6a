#pragma once
// --report FILE.json: what a build was given and what it made, for release
// scripts: the inputs, the options, the blocks, the sizes, the times, the
// signature and the installer's SHA-256.
#include <filesystem>
#include <string>

#include "tools/builder/story/Builder.h"
#include "tools/builder/support/Diagnostics.h"

namespace builder {

// The report as one JSON object. installer is the file as it will be committed
// (its blocks are read back from it).
std::string BuildReportJson(const BuildOptions& options, const BuildReport& report,
                            const std::filesystem::path& installer);

// Fills report->sha256 from installer and writes the JSON to options.report
// (through a temporary name beside it). False with an error in d.
bool WriteBuildReport(const BuildOptions& options, BuildReport* report, const std::filesystem::path& installer,
                      Diagnostics* d);

}  // namespace builder
