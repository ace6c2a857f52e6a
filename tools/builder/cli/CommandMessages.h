#pragma once
// The command line's own texts, beside the shared forms of support/MessageForms.h.
#include <string>

#include "tools/builder/story/BuildMessages.h"
#include "tools/builder/story/Builder.h"
#include "tools/builder/support/MessageForms.h"

namespace builder {
namespace msg {

// The line a build ends with; signature: what signing left, "" or "; ...".
inline std::string BuildSummary(const Path& out, const BuildReport& report, const std::string& signature) {
  const ArchiveSummary& a = report.archive;
  return "wrote " + PathToUtf8(out) + ": " + std::to_string(report.installerSize) + " bytes; " +
         Counted(a.files, "file", "files") + " (" + Counted(a.codeFiles, "x86 executable", "x86 executables") +
         " behind BCJ), " + Counted(a.folders, "folder", "folders") + ", " +
         Counted(a.dataBytes, "byte", "bytes") + " of data\n  in " +
         (a.compressionUnits ? Counted(a.compressionUnits, "compression unit", "compression units")
                             : std::string("no compression unit (no file holds data)")) +
         "; archive at offset " + std::to_string(report.archiveOffset) + signature;
}

// A line "@FILE" of a response file, left over as an operand.
inline std::string NestedResponseFile(const std::string& line) {
  return line + " in a response file is taken as it stands: a response file is not read inside another (one "
         "level only); give it on the command line";
}

inline std::string UsageHint() { return "(installer-builder --help shows the usage)"; }
inline std::string NoCommand() { return "no command given"; }
inline std::string UnknownCommand(const std::string& command) { return "unknown command " + command; }
inline std::string UnknownOption(const std::string& option) { return "unknown option " + option; }
inline std::string OptionNotForCommand(const std::string& option) {
  return "the option " + option + " does not belong to this command";
}
inline std::string OptionGivenTwice(const std::string& option) {
  return "the option " + option + " is given more than once";
}
inline std::string OptionTakesNoValue(const std::string& option) { return "the option " + option + " takes no value"; }
inline std::string OptionNeedsValues(const std::string& option, unsigned count) {
  return "the option " + option + (count == 1 ? " needs a value" : " needs " + std::to_string(count) + " values");
}
// The faults of an option's value, each behind the option's name.
inline std::string EmptyPath() { return "an empty path"; }
inline std::string EmptyValue() { return "an empty value"; }
inline std::string EmptyUrl() { return "an empty URL"; }
inline std::string NotAnHttpUrl(const std::string& url) { return "\"" + url + "\" is not an http:// or https:// URL"; }
inline std::string NotAnEpoch(const std::string& text) {
  return "\"" + text + "\" is not a time in seconds since 1970-01-01 UTC";
}
inline std::string NotSigningSeconds(const std::string& text) {
  return "\"" + text + "\" is not a number of seconds from 1 to 999999";
}
inline std::string VersionInfoGivenTwice(const std::string& key, const std::string& first, const std::string& second) {
  return key + " is given twice (\"" + first + "\" and \"" + second + "\")";
}
inline std::string DefinedTwice(const std::string& name, const std::string& first, const std::string& second) {
  return name + " is defined twice (\"" + first + "\" and \"" + second + "\")";
}
inline std::string NotAnExecutionLevel(const std::string& level) {
  return "LEVEL is asInvoker, highestAvailable or requireAdministrator (in that case), not \"" + level + "\"";
}
// Behind the option given second, naming the first.
inline std::string QuietAndVerbose(const std::string& first) { return "cannot go with " + first + " (given before)"; }
// What a command needs besides its options.
inline std::string TakesNoOperand(const std::string& command, const std::string& operand) {
  return command + " takes no operand (" + operand + "); name every file with its option";
}
inline std::string BuildNeedsPayloadAndOut() { return "build needs --payload and --out"; }
inline std::string DefineNeedsConfig() { return "--define needs --config (it fills in the config text)"; }
inline std::string OptimizeWithSegmentSize() {
  return "--optimize and --segment-size do not go together: --segment-size sets the segments itself";
}
inline std::string CheckNeedsConfig() { return "check needs --config"; }
inline std::string ChoiceNeedsPayload() {
  return "--exclude, --files and --dereference choose from the payload: give --payload too";
}
inline std::string NeedsOneInstaller(const std::string& command) {
  return command + " needs exactly one installer file";
}
// Response files (@FILE), by their name as given; why may be empty.
inline std::string CannotReadResponseFile(const std::string& file, const std::string& why) {
  return "cannot read the response file " + QuotedName(file) + (why.empty() ? std::string() : ": " + why);
}
inline std::string ResponseFileTooLarge() { return "larger than 16 MiB"; }
inline std::string ResponseFileLine(const std::string& file, unsigned line, const std::string& why) {
  return "the response file " + AtSourceLine(file, line, why);
}
// The stub installed beside the builder, used when --stub is not given.
// detail: what the system said.
inline std::string OwnExecutableUnknown(const std::string& detail) {
  return "cannot tell where the builder's own executable is (" + detail + "); give the stub with --stub STUB.exe";
}
inline std::string NoInstalledStub(const Path& candidate) {
  return "no --stub given, and there is no stub where an installed builder keeps it (" + Quoted(candidate) +
         "); give the stub with --stub STUB.exe";
}
inline std::string DefaultStubStep(const Path& stub) { return "the stub: " + Quoted(stub); }
inline std::string CannotWatchInterrupts() {
  return "cannot watch for interrupts: an interrupted build may leave temporary files";
}

}  // namespace msg
}  // namespace builder
