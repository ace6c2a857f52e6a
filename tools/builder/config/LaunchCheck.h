#pragma once
// What the stub will start, worked out with the stub's own settings and
// command-line rules, and the checks that catch a launch that cannot work before
// the installer is built (the stub would only fail at install time).
#include <set>
#include <string>
#include <vector>

#include "base/OwnedList.h"
#include "driver/ConfigText.h"
#include "tools/builder/payload/PayloadScan.h"
#include "tools/builder/support/Diagnostics.h"

namespace builder {

// Stands for the installer's private temporary folder in a shown command line.
extern const char kTempFolderShown[];
// The longest command line CreateProcess takes, in UTF-16 units, its
// terminating zero included.
constexpr uint64_t kMaxCommandLine = 32767;

struct LaunchPlan {
  bool hasConfig = false;     // a config text is parsed (else the built-in settings)
  std::string title, beginPrompt;
  bool showProgress = true;
  std::string progressValue;  // as given ("" when absent)
  bool shellWay = false;      // ExecuteFile set: opened through the shell
  std::string executeFile;    // shell way
  std::string parameters;     // shell way: ExecuteParameters
  bool elevated = false;      // shell way: an .exe gets the "runas" verb
  std::string runProgram;     // process way: RunProgram, or "setup.exe" when empty
  bool runProgramDefault = false;
  bool directoryPresent = false;
  std::string directoryPrefix;  // process way: ".\" unless Directory is given
  std::string commandLine;      // process way: exactly as the stub builds it, kTempFolderShown for the folder
  uint64_t shortestCommandLine = 0;  // process way: UTF-16 units with the shortest temporary folder there can be
  bool exitCodeFromSet = false;
  std::string exitCodeFrom;
};

// The plan for a config text's pairs as the stub parsed them (CheckConfigText's
// `parsed`), or for no config text when pairs is null.
LaunchPlan PlanLaunch(const OwnedList<ConfigPair>* pairs);

// Checks the plan against the payload's items: false with an error when the
// installer cannot work as configured; doubts about a launch that may not be
// meant are warnings (errors with --strict). Without a payload to check
// against (payloadKnown false, items empty) only the faults no payload could
// mend count; the doubts about what the payload holds are left out.
bool CheckLaunch(const LaunchPlan& plan, const std::vector<PayloadItem>& items, Diagnostics* d,
                 bool payloadKnown = true);

}  // namespace builder
