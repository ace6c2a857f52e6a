#pragma once
// The build's own messages in one place: the steps it announces and the
// refusals the story makes itself (the rooms below give their reasons, which
// these put in context).
#include <cstdint>
#include <filesystem>
#include <string>

#include "tools/builder/payload/PayloadMessages.h"
#include "tools/builder/support/MessageForms.h"
#include "tools/builder/support/ProcessLimits.h"

namespace builder {
namespace msg {

// Steps (shown with --verbose).
inline std::string ReadingStub(const Path& p) { return "reading the stub " + Quoted(p); }
inline std::string CheckingConfig(const Path& p) { return "checking the config text " + Quoted(p); }
inline std::string CheckingOutput(const Path& p) { return "checking the output " + Quoted(p); }
inline std::string ScanningPayload(const Path& p) { return "scanning the payload " + Quoted(p); }
inline std::string Compressing(size_t files, unsigned threads, uint64_t memory, uint64_t budget) {
  return "compressing " + Counted(files, "file", "files") + " on " + Counted(threads, "thread", "threads") +
         " (up to " + FormatBytes(memory) + " of a memory budget of " +
         (budget == UINT64_MAX ? std::string("no limit") : FormatBytes(budget)) + ")";
}
inline std::string ProcessMayUse(const ProcessLimits& limits) {
  return "this process may use " + std::to_string(limits.processors) + " processor" +
         (limits.processors == 1 ? "" : "s") + " (" + limits.processorsFrom + ") and " +
         (limits.memory ? FormatBytes(limits.memory) : std::string("unknown")) + " of memory (" + limits.memoryFrom +
         ")";
}
inline std::string Writing(const Path& p) { return "writing " + Quoted(p); }
inline std::string ReadingBack() { return "reading the installer back"; }

// Reading an input.
inline std::string CannotRead(const Path& p) { return "cannot read " + Quoted(p); }
inline std::string LargerThanLayoutAllows(const Path& p, uint64_t size, uint64_t limit) {
  return Quoted(p) + " is " + std::to_string(size) + " bytes, more than the " + std::to_string(limit) +
         " the layout allows";
}
// limit: the most config text the stub's scan holds behind a stub of stubSize
// bytes (0: no stub known yet, as for check).
inline std::string ConfigTooLarge(const Path& p, uint64_t size, uint64_t limit, uint64_t stubSize) {
  return Quoted(p) + " is " + std::to_string(size) + " bytes; the stub searches the first 1,048,576 bytes of the "
         "installer for its config, so " +
         (stubSize ? "behind this stub of " + std::to_string(stubSize) + " bytes the config text may be at most " +
                         std::to_string(limit) + " bytes"
                   : "the config text may be at most " + std::to_string(limit) + " bytes less the stub's size");
}
inline std::string CannotReadBack(const Path& p) { return "cannot read back " + Quoted(p); }

// The output.
inline std::string OutputIsFolder(const Path& p) {
  return "the output " + Quoted(p) + " is a folder; --out names the installer file to write";
}
inline std::string NoOutputFolder(const Path& folder) {
  return "the output folder " + Quoted(folder) + " does not exist";
}
inline std::string OutputIsInput(const Path& out, const char* what, const Path& input) {
  return "the output " + Quoted(out) + " is " + what + " (" + Quoted(input) +
         "); the build would overwrite its own input";
}
inline std::string OutputNotAFile(const Path& p) { return "the output " + Quoted(p) + " exists and is not a file"; }
inline std::string OutputReadOnly(const Path& p) {
  return "the output " + Quoted(p) + " exists and is read-only; --force replaces it";
}
inline std::string OutputInsidePayload(const Path& p) {
  return "the output " + Quoted(p) + " lies inside the payload folder";
}

inline std::string FixedVersionStays(const std::string& key, const std::string& value) {
  return "--version-info " + key + "=" + value + ": not of the form a.b.c.d, so the version block's fixed numbers, "
         "which Windows shows as the file's version, stay the stub's own";
}

// The compression memory budget (--memory).
// largeSegments: the segments chosen are larger than the default ones, which
// is then what costs the memory as much as the level.
inline std::string MemoryBudgetTooSmall(uint32_t level, uint64_t largeSegments, uint64_t need, uint64_t budget) {
  return "compressing at level " + std::to_string(level) +
         (largeSegments ? " with " + FormatBytes(largeSegments) + " segments" : std::string()) + " needs " +
         FormatBytes(need) + " with one thread, more than the memory budget of " + FormatBytes(budget) +
         " (--memory SIZE raises it; a lower --level" + (largeSegments ? " or --segment-size" : "") + " needs less)";
}
inline std::string MemoryBudgetTooSmallForWindow(uint32_t level, uint64_t window, uint64_t need, uint64_t budget) {
  return "compressing at level " + std::to_string(level) + " with a window of up to " + FormatBytes(window) +
         " needs " + FormatBytes(need) + " with one thread, more than the memory budget of " + FormatBytes(budget) +
         " (--memory SIZE raises it; --segment-size 16M needs less)";
}
inline std::string ThreadsReducedByMemory(unsigned asked, unsigned threads, uint64_t budget) {
  return "--threads " + std::to_string(asked) + ": compressing on " + std::to_string(threads) + " thread" +
         (threads == 1 ? "" : "s") + " to stay within the memory budget of " + FormatBytes(budget) +
         " (--memory); the installer's bytes are the same";
}

// The report (--report).
inline std::string ReportIsFolder(const Path& p) {
  return "the report " + Quoted(p) + " is a folder; --report names the JSON file to write";
}
inline std::string NoReportFolder(const Path& folder) {
  return "the report's folder " + Quoted(folder) + " does not exist";
}
inline std::string ReportIsOutput(const Path& p) {
  return "the report " + Quoted(p) + " is the installer (--out); the report would replace it";
}
inline std::string ReportIsInput(const Path& report, const char* what, const Path& input) {
  return "the report " + Quoted(report) + " is " + what + " (" + Quoted(input) +
         "); the build would overwrite its own input";
}
inline std::string ReportNotAFile(const Path& p) { return "the report " + Quoted(p) + " exists and is not a file"; }
inline std::string CannotCreateReport(const Path& p, const std::string& why) {
  return "cannot write the report " + Quoted(p) + ": " + why;
}
inline std::string CannotWriteReport(const Path& p, const std::string& why) {
  return "the installer is written, but not the report " + Quoted(p) + (why.empty() ? "" : ": " + why);
}

inline std::string CannotWriteDepFile(const Path& p, const std::string& why) {
  return "the installer is written, but not the depfile " + Quoted(p) + (why.empty() ? "" : ": " + why);
}
inline std::string DepFileIsAnotherFile(const Path& depfile, const Path& other) {
  return "--depfile " + Quoted(depfile) + " is " + Quoted(other) +
         ", which the build reads or writes; the depfile needs a name of its own";
}

inline std::string EmptyPayload(const Path& p) {
  return "the payload folder " + Quoted(p) + " holds no files; an installer needs a package";
}

}  // namespace msg
}  // namespace builder
