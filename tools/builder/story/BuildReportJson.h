#pragma once
// --report FILE.json: what a build was given and what it made, for release
// scripts: the inputs, the options, the blocks, the sizes, the times, the
// signature and the installer's SHA-256.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "tools/builder/story/Builder.h"
#include "tools/builder/support/Diagnostics.h"
#include "tools/builder/support/TempFiles.h"

namespace builder {

// The report as one JSON object. installer is the file as it will be committed
// (its blocks are read back from it).
std::string BuildReportJson(const BuildOptions& options, const BuildReport& report,
                            const std::filesystem::path& installer);

// The report file of a build, written through a temporary name beside it.
// The temporary file is made before anything is compressed, so that a folder
// that cannot take the report fails the build at once rather than after
// minutes of work; it is renamed into place only once the report is whole.
class PendingReport {
 public:
  explicit PendingReport(const std::filesystem::path& path);  // empty: no report
  ~PendingReport();
  PendingReport(const PendingReport&) = delete;
  PendingReport& operator=(const PendingReport&) = delete;

  bool Open(Diagnostics* d);
  // Fills report->sha256 from installer and writes the JSON. False with an
  // error in d (which says that the installer is written).
  bool Write(const BuildOptions& options, BuildReport* report, const std::filesystem::path& installer,
             Diagnostics* d);

 private:
  std::filesystem::path path_;
  std::unique_ptr<TempFileGuard> temp_;
  FILE* file_ = nullptr;
};

}  // namespace builder
