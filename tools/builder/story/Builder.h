#pragma once
// The build's story: an installer from a stub, a payload folder and an
// optional config text (and the same input checks for the check command).
// Listing and verifying a built installer are the list room's.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/builder/config/Defines.h"
#include "tools/builder/payload/ArchiveBuild.h"
#include "tools/builder/payload/PayloadChoice.h"
#include "tools/builder/pe/Branding.h"
#include "tools/builder/sign/SignAndCheck.h"
#include "tools/builder/sign/Signing.h"
#include "tools/builder/support/Diagnostics.h"
#include "tools/builder/support/ProcessLimits.h"

namespace builder {

struct BuildOptions {
  std::filesystem::path stub;
  std::filesystem::path payload;
  std::filesystem::path config;   // empty: no config block (built-in settings)
  std::filesystem::path out;
  ConfigDefines defines;          // --define: ${NAME} in the config text
  PayloadChoice choice;           // --exclude, --files, --dereference
  std::filesystem::path report;   // --report FILE.json; empty: none
  std::filesystem::path depfile;  // --depfile FILE; empty: none
  std::vector<std::filesystem::path> responseFiles;  // the @FILEs the command line came from
  BrandingOptions branding;       // none: the stub's image as it is
  SigningOptions signing;         // none requested: unsigned
  CompressionSettings compression;  // level, block size, threads, progress
  bool force = false;      // replace a read-only output
  bool strict = false;     // doubts about the config and the launch are errors
  bool clampTimes = false; // item times later than clampTo become clampTo
  uint64_t clampTo = 0;    // FILETIME
};

// What a finished build made.
struct BuildReport {
  ArchiveSummary archive;
  uint64_t archiveOffset = 0, installerSize = 0;
  SignatureOutcome signature = SignatureOutcome::kUnsigned;
  std::string signer;                        // the signing tool as the messages name it
  std::filesystem::path stub;                // the stub used
  std::string sha256;                        // of the installer, with a report
  double compressSeconds = 0, signSeconds = 0, totalSeconds = 0;
  unsigned threads = 0;                      // compressing threads used
  uint64_t memoryBudget = 0, memoryUse = 0;  // bytes; the budget is UINT64_MAX without a limit
  ProcessLimits limits;                      // what the defaults were taken from
};

// Builds the installer. On failure nothing is left under options.out (an older
// file there stays as it was) and diagnostics holds the reason; it also
// collects warnings about things the stub accepts but that are likely
// unintended (errors with options.strict).
bool BuildInstaller(const BuildOptions& options, Diagnostics* diagnostics, BuildReport* report = nullptr);

// The checks a build makes of its inputs before it reads the stub or
// compresses: the config text, and the launch it asks for against the payload
// when options.payload is given. Nothing is written.
bool CheckBuildInputs(const BuildOptions& options, Diagnostics* diagnostics);

}  // namespace builder
