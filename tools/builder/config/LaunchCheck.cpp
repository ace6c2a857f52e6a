#include "tools/builder/config/LaunchCheck.h"

#include <cstring>

#include "base/OwnedList.h"
#include "base/Text.h"
#include "driver/ConfigText.h"
#include "driver/LaunchCommand.h"
#include "driver/StubSettings.h"
#include "tools/builder/config/ConfigMessages.h"
#include "tools/builder/payload/NameFold.h"
#include "tools/builder/support/Text.h"

namespace builder {

const char kTempFolderShown[] = "%TEMP%\\7zSXXXXXXXX";

namespace {

// The stub's temporary folder when TEMP is a drive's root: no command line it
// builds from a RunProgram is shorter than the one with this folder.
const char kShortestTempFolder[] = "C:\\7zSXXXXXXXX";

}  // namespace

namespace {

WideString Widen(const std::string& utf8) {
  WideString wide;
  std::u16string units;
  for (size_t i = 0; i < utf8.size();) {
    // Config values come from the stub's own decoder, so they are valid UTF-8.
    unsigned char c = utf8[i];
    uint32_t value = c;
    size_t extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    if (extra) value = c & (0x3F >> extra);
    for (size_t k = 1; k <= extra && i + k < utf8.size(); ++k) value = value << 6 | (utf8[i + k] & 0x3F);
    i += extra + 1;
    if (value >= 0x10000) {
      wide += WChar(0xD800 + ((value - 0x10000) >> 10));
      wide += WChar(0xDC00 + ((value - 0x10000) & 0x3FF));
    } else {
      wide += WChar(value);
    }
  }
  return wide;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }

// A path the stub cannot prefix with ".\": a drive ("C:..."), a root ("\x",
// "\\server"), or the temporary folder itself.
bool IsAbsoluteStart(const std::string& program) {
  std::string p = StartsWith(program, "\"") ? program.substr(1) : program;
  if (StartsWith(p, "%%T")) return true;
  if (p.size() >= 2 && p[1] == ':' && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z')) return true;
  return !p.empty() && (p[0] == '\\' || p[0] == '/');
}

// The program of a command line: the quoted first token, or up to the first blank.
std::string FirstToken(const std::string& command) {
  if (StartsWith(command, "\"")) {
    size_t close = command.find('"', 1);
    return command.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  size_t blank = command.find_first_of(" \t");
  return command.substr(0, blank);
}

// Payload files by their folded path with backslashes, as Windows would look them up.
std::set<std::u16string> FileKeys(const std::vector<PayloadItem>& items) {
  std::set<std::u16string> keys;
  for (const PayloadItem& item : items) {
    if (item.isFolder) continue;
    std::string path = item.archivePath;
    std::u16string units;
    WideString wide = Widen(path);
    for (uint32_t i = 0; i < wide.Length(); ++i) units += wide[i] == '/' ? u'\\' : char16_t(wide[i]);
    keys.insert(FoldFileName(units));
  }
  return keys;
}

bool InPayload(const std::set<std::u16string>& keys, std::string relative, bool tryExe) {
  while (StartsWith(relative, ".\\") || StartsWith(relative, "./")) relative = relative.substr(2);
  WideString wide = Widen(relative);
  std::u16string units;
  for (uint32_t i = 0; i < wide.Length(); ++i) units += wide[i] == '/' ? u'\\' : char16_t(wide[i]);
  if (keys.count(FoldFileName(units))) return true;
  // CreateProcessW tries the name with ".exe" when it has no extension.
  size_t slash = units.find_last_of(u'\\');
  size_t dot = units.find_last_of(u'.');
  return tryExe && (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) &&
         keys.count(FoldFileName(units + u".exe"));
}

}  // namespace

LaunchPlan PlanLaunch(const OwnedList<ConfigPair>* parsed) {
  LaunchPlan plan;
  StubSettings settings;
  static const OwnedList<ConfigPair> kNoPairs;
  const OwnedList<ConfigPair>& pairs = parsed ? *parsed : kNoPairs;
  if (parsed) {
    plan.hasConfig = true;
    ApplyConfigPairs(pairs, settings);
  }
  plan.title = WideToUtf8(settings.Title);
  plan.beginPrompt = WideToUtf8(settings.BeginPrompt);
  plan.showProgress = settings.ShowProgress;
  plan.progressValue = WideToUtf8(LookupConfigValue(pairs, "Progress"));
  plan.directoryPresent = FindConfigPair(pairs, "Directory") >= 0;
  plan.directoryPrefix = WideToUtf8(settings.DirectoryPrefix);
  int exitCodeFrom = FindConfigPair(pairs, "ExitCodeFrom");
  plan.exitCodeFromSet = exitCodeFrom >= 0;
  if (plan.exitCodeFromSet) plan.exitCodeFrom = WideToUtf8(pairs[uint32_t(exitCodeFrom)].value);
  if (!settings.ExecuteFile.IsEmpty()) {
    plan.shellWay = true;
    plan.executeFile = WideToUtf8(settings.ExecuteFile);
    plan.parameters = WideToUtf8(settings.ExecuteParameters);
    plan.elevated = WantsElevation(settings.ExecuteFile);
    return plan;
  }
  plan.runProgramDefault = settings.RunProgram.IsEmpty();
  WideString program = plan.runProgramDefault ? WideString(DefaultRunProgram) : settings.RunProgram;
  plan.runProgram = WideToUtf8(program);
  WideString commandLine, programText;
  BuildProcessCommand(program, WidenAscii(kTempFolderShown), settings.DirectoryPrefix, WideString(), commandLine,
                      programText);
  plan.commandLine = WideToUtf8(commandLine);
  BuildProcessCommand(program, WidenAscii(kShortestTempFolder), settings.DirectoryPrefix, WideString(), commandLine,
                      programText);
  plan.shortestCommandLine = commandLine.Length();
  return plan;
}

namespace {

struct LaunchFindings {
  std::vector<std::string> errors;    // the installer cannot work as configured
  std::vector<std::string> doubts;    // errors with --strict, warnings without
};

LaunchFindings FindLaunchFaults(const LaunchPlan& plan, const std::vector<PayloadItem>& items) {
  LaunchFindings findings;
  if (plan.exitCodeFromSet && plan.exitCodeFrom != "package")
    findings.errors.push_back(msg::UnknownExitCodeFrom(plan.exitCodeFrom));
  if (plan.hasConfig && !plan.progressValue.empty()) {
    std::string v = plan.progressValue;
    for (char& c : v) c = char(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    if (v != "yes" && v != "no")
      findings.doubts.push_back(msg::ProgressNeitherYesNorNo(plan.progressValue));
  }
  std::set<std::u16string> keys = FileKeys(items);
  if (plan.shellWay) {
    if (!IsAbsoluteStart(plan.executeFile) && !InPayload(keys, plan.executeFile, false))
      findings.doubts.push_back(plan.hasConfig ? msg::ExecuteFileNotInPayload(plan.executeFile)
                                               : msg::DefaultExecuteFileNotInPayload(plan.executeFile));
    return findings;
  }
  if (plan.shortestCommandLine + 1 > kMaxCommandLine) {
    findings.errors.push_back(msg::CommandLineTooLong(plan.shortestCommandLine, kMaxCommandLine - 1));
    return findings;
  }
  if (plan.directoryPrefix == ".\\" && IsAbsoluteStart(plan.runProgram)) {
    std::string rest = plan.runProgram;
    bool quoted = StartsWith(rest, "\"");
    if (quoted) rest = rest.substr(1);
    bool temp = StartsWith(rest, "%%T");
    std::string advice = msg::RunProgramAdvice();
    if (!quoted && StartsWith(rest, "%%T\\")) {
      // The same program named from the temporary folder, written as a config value.
      std::string value;
      for (char c : rest.substr(4)) value += c == '\\' ? "\\\\" : c == '"' ? "\\\"" : std::string(1, c);
      advice += msg::RunProgramAdviceFromTemp(value);
    }
    findings.errors.push_back(
        msg::RunProgramBehindPrefix(plan.runProgram, temp, plan.directoryPresent, plan.commandLine, advice));
    return findings;
  }
  // Where the program must come from the payload: behind the default prefix, or
  // behind %%T\ with an empty prefix. Any other prefix may name a program of the system.
  std::string program;
  if (plan.directoryPrefix == ".\\") {
    program = FirstToken(plan.runProgram);
  } else if (plan.directoryPrefix.empty()) {
    std::string rest = plan.runProgram;
    bool quoted = StartsWith(rest, "\"");
    if (quoted) rest = rest.substr(1);
    if (!StartsWith(rest, "%%T\\")) return findings;
    rest = rest.substr(4);
    program = quoted ? rest.substr(0, rest.find('"')) : FirstToken(rest);
  } else {
    return findings;
  }
  if (!InPayload(keys, program, true)) {
    if (plan.runProgramDefault)
      findings.doubts.push_back(msg::DefaultSetupNotInPayload());
    else
      findings.doubts.push_back(msg::RunProgramNotInPayload(program));
  }
  return findings;
}

}  // namespace

bool CheckLaunch(const LaunchPlan& plan, const std::vector<PayloadItem>& items, Diagnostics* d, bool payloadKnown) {
  // Doubts count only for a launch that can work at all: with an error they
  // would be noise beside the reason the build stops.
  LaunchFindings findings = FindLaunchFaults(plan, items);
  if (!findings.errors.empty()) return d->Error(findings.errors[0]);
  if (!payloadKnown) return true;
  bool doubtsPass = true;
  for (const std::string& doubt : findings.doubts) doubtsPass = d->Doubt(doubt) && doubtsPass;
  return doubtsPass;
}

}  // namespace builder
