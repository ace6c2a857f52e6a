#pragma once
// The forms the builder's texts share, so that a message reads the same
// wherever its fault is found: a name or a path in quotes, a reason with the
// file (and line) it is about, a count with its noun. Each room's own texts
// are in that room's messages header, which builds on this one.
#include <cstdint>
#include <filesystem>
#include <string>

#include "tools/builder/support/Text.h"

namespace builder {
namespace msg {

using Path = std::filesystem::path;

// A name as given (a file list, a response file) or a path, in quotes inside
// a sentence: a blank at its end would not show otherwise.
inline std::string QuotedName(const std::string& name) {
  std::string quoted(1, '"');
  quoted += name;
  quoted += '"';
  return quoted;
}
inline std::string Quoted(const Path& p) { return QuotedName(PathToUtf8(p)); }

// A reason found in a file, with the file (and line) it is about.
inline std::string InFile(const Path& p, const std::string& why) { return PathToUtf8(p) + ": " + why; }
inline std::string AtLine(const Path& p, unsigned line, const std::string& why) {
  return PathToUtf8(p) + ":" + std::to_string(line) + ": " + why;
}
// The same for a file by its name as given (a file list, a config text).
inline std::string AtSourceLine(const std::string& source, unsigned line, const std::string& why) {
  return source + ":" + std::to_string(line) + ": " + why;
}

// A count with its noun: "1 file", "2 files", "0 files".
inline std::string Counted(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace msg
}  // namespace builder
