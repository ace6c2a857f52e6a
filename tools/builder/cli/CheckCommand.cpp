#include "tools/builder/cli/CheckCommand.h"

#include <cstdio>

#include "tools/builder/cli/OptionParser.h"
#include "tools/builder/cli/StderrReporter.h"
#include "tools/builder/support/Text.h"

namespace builder {

int RunCheck(const Invocation& inv) {
  Diagnostics diagnostics(inv.build.strict);
  diagnostics.OnStep(ReportStep);
  bool ok = CheckBuildInputs(inv.build, &diagnostics);
  for (const std::string& warning : diagnostics.Warnings()) ReportWarning(warning);
  if (!ok) {
    for (const std::string& error : diagnostics.Errors()) ReportError(error);
    return kExitFailed;
  }
  if (CurrentVerbosity() >= Verbosity::Normal)
    printf("%s: no fault found%s%s\n", PathToUtf8(inv.build.config).c_str(),
           inv.build.payload.empty() ? " (give --payload to check the launch against the files)"
                                     : " (the launch checked against ",
           inv.build.payload.empty() ? "" : (PathToUtf8(inv.build.payload) + ")").c_str());
  return kExitDone;
}

}  // namespace builder
