#include "tools/builder/cli/StderrReporter.h"

#include <atomic>
#include <cstdio>

namespace builder {

namespace {
std::atomic<int> gLevel{int(Verbosity::Normal)};

void Print(const char* kind, const std::string& text) {
  fprintf(stderr, "installer-builder: %s%s\n", kind, text.c_str());
  fflush(stderr);
}
}  // namespace

void SetVerbosity(Verbosity level) { gLevel = int(level); }
Verbosity CurrentVerbosity() { return Verbosity(gLevel.load()); }

void ReportError(const std::string& text) { Print("error: ", text); }

void ReportWarning(const std::string& text) {
  if (CurrentVerbosity() >= Verbosity::Normal) Print("warning: ", text);
}

void ReportStep(const std::string& text) {
  if (CurrentVerbosity() >= Verbosity::Verbose) Print("", text);
}

}  // namespace builder
