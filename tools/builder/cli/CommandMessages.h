#pragma once
// The command line's own texts, beside the shared forms of support/Catalogue.h.
#include <string>

#include "tools/builder/story/BuildMessages.h"
#include "tools/builder/story/Builder.h"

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

}  // namespace msg
}  // namespace builder
