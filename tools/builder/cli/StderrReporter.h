#pragma once
// The builder's messages on stderr, filtered by the verbosity the command line
// chose: errors always, warnings unless --quiet, step-by-step notes only with
// --verbose. stdout carries only what a command produces (the summary of a
// build, a listing), so scripts can read it.
#include <string>

namespace builder {

enum class Verbosity { Quiet = 0, Normal = 1, Verbose = 2 };

void SetVerbosity(Verbosity level);
Verbosity CurrentVerbosity();

void ReportError(const std::string& text);    // "installer-builder: error: ..."
void ReportWarning(const std::string& text);  // "installer-builder: warning: ...", unless quiet
void ReportStep(const std::string& text);     // "installer-builder: ...", only when verbose

}  // namespace builder
