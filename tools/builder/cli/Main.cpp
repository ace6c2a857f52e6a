// installer-builder: makes an installer from the stub, a payload folder and an
// optional config text, lists what an installer holds, and checks a config. Exit codes: 0 done,
// 1 failed, 2 usage error.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/builder/cli/CheckCommand.h"
#include "tools/builder/cli/CommandMessages.h"
#include "tools/builder/cli/CommandOptions.h"
#include "tools/builder/cli/DefaultStub.h"
#include "tools/builder/cli/OptionParser.h"
#include "tools/builder/cli/Progress.h"
#include "tools/builder/cli/StderrReporter.h"
#include "tools/builder/list/InstallerList.h"
#include "tools/builder/list/InstallerVerify.h"
#include "tools/builder/story/Builder.h"
#include "tools/builder/support/InterruptCleanup.h"
#include "tools/builder/support/Text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

int Build(const builder::Invocation& inv) {
  builder::Diagnostics diagnostics(inv.build.strict);
  diagnostics.OnStep(builder::ReportStep);
  builder::BuildReport report;
  builder::BuildOptions options = inv.build;
  options.signing.quiet = builder::CurrentVerbosity() == builder::Verbosity::Quiet;
  if (options.stub.empty()) {
    if (!builder::FindDefaultStub(&options.stub, &diagnostics)) {
      builder::ReportError(diagnostics.FirstError());
      return builder::kExitFailed;
    }
    builder::ReportStep(builder::msg::DefaultStubStep(options.stub));
  }
  builder::ProgressReporter progress(stderr, builder::IsTerminal(stderr));
  if (builder::CurrentVerbosity() >= builder::Verbosity::Normal)
    options.compression.progress = [&](uint64_t done, uint64_t total) { progress.Update(done, total); };
  bool ok = builder::BuildInstaller(options, &diagnostics, &report);
  progress.Finish();
  for (const std::string& warning : diagnostics.Warnings()) builder::ReportWarning(warning);
  if (!ok) {
    for (const std::string& error : diagnostics.Errors()) builder::ReportError(error);
    return builder::kExitFailed;
  }
  // What signing did, said plainly: a signing command may end well and sign nothing.
  std::string signature;
  if (report.signature == builder::SignatureOutcome::kSigned) signature = "; signed by " + report.signer;
  else if (report.signature == builder::SignatureOutcome::kCommandLeftNone)
    signature = "; NOT signed: " + report.signer + " ran but left no signature";
  if (builder::CurrentVerbosity() >= builder::Verbosity::Normal)
    printf("%s\n", builder::msg::BuildSummary(inv.build.out, report, signature).c_str());
  return builder::kExitDone;
}

int List(const builder::Invocation& inv) {
  builder::Diagnostics d;
  // The listing goes straight to stdout, while a failure is reported on stderr.
  if (!builder::ListInstaller(inv.installer, stdout, &d, inv.json)) {
    builder::ReportError(d.FirstError());
    return builder::kExitFailed;
  }
  return builder::kExitDone;
}

int Verify(const builder::Invocation& inv) {
  builder::VerifyOptions options;
  options.payload = inv.build.payload;
  options.choice = inv.build.choice;
  options.strict = inv.build.strict;
  builder::VerifyFindings findings = builder::VerifyInstaller(inv.installer, options);
  if (inv.json)
    builder::PrintVerifyJson(inv.installer, findings, stdout);
  else if (!findings.Ok() || builder::CurrentVerbosity() >= builder::Verbosity::Normal)
    builder::PrintVerifyFindings(findings, stdout);
  return findings.Ok() ? builder::kExitDone : builder::kExitFailed;
}

int Run(const std::vector<std::string>& args) {
  builder::Invocation inv;
  builder::Diagnostics usage;
  if (!builder::ParseCommandLine(args, &inv, &usage) || !builder::ApplyEnvironment(&inv, &usage)) {
    fprintf(stderr, "installer-builder: %s\n%s\n", usage.FirstError().c_str(), builder::msg::UsageHint().c_str());
    return builder::kExitUsage;
  }
  if (inv.help) {
    fputs(builder::HelpText().c_str(), stdout);
    return builder::kExitDone;
  }
  if (inv.version) {
    fputs(builder::VersionText(), stdout);
    return builder::kExitDone;
  }
  builder::SetVerbosity(inv.verbosity);
  if (!builder::InstallInterruptCleanup())
    builder::ReportWarning(builder::msg::CannotWatchInterrupts());
  switch (inv.command) {
    case builder::kCommandBuild: return Build(inv);
    case builder::kCommandCheck: return builder::RunCheck(inv);
    case builder::kCommandVerify: return Verify(inv);
    default: return List(inv);
  }
}

}  // namespace

#ifdef _WIN32
// Arguments arrive as UTF-16 so that any file name works; inside they are UTF-8.
int wmain(int argc, wchar_t** argv) {
  // The program's texts are UTF-8, so the console is told to read its output that way.
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(builder::PathToUtf8(std::filesystem::path(argv[i])));
  return Run(args);
}
#else
// Skips the program name; with argc 1 the list is empty.
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
