/*
 * Builds each text as a string and does nothing else. Printing it, and choosing between a step, a
 * warning and an error, stay with the caller, as in ClearStaleScratchFiles. A failure's reason
 * comes in as ready words or as a bare error number, and a few texts carry none.
 */
#pragma once
// The support room's own texts: a doubt that --strict makes an error, the
// scratch files of ended builds, and the file operations of support/Files.h
// and support/PendingFile.h.
#include <cstdint>
#include <string>

#include "tools/builder/support/MessageForms.h"

namespace builder {
namespace msg {

inline std::string ErrorUnderStrict(const std::string& doubt) { return doubt + " (an error with --strict)"; }
// The scratch clean-up gives this as a warning, because the file stays on disk.
inline std::string ScratchOfRunningBuild(const Path& p, uint64_t pid) {
  return PathToUtf8(p) + " belongs to a build still running (process " + std::to_string(pid) + "): left in place";
}
inline std::string RemovedStaleScratch(const Path& p, uint64_t pid) {
  return "removed " + PathToUtf8(p) + ", left by a build that ended without cleaning up (process " +
         std::to_string(pid) + ")";
}
// Used only when the removal reports an error: a file that is already gone by then yields neither
// this text nor the one above.
inline std::string CannotRemoveStaleScratch(const Path& p, uint64_t pid, const std::string& why) {
  return PathToUtf8(p) + " was left by a build that ended without cleaning up (process " + std::to_string(pid) +
         ") and cannot be removed: " + why;
}

inline std::string CannotCreate(const Path& p, const std::string& why) {
  return "cannot create " + Quoted(p) + ": " + why;
}
inline std::string CannotWrite(const Path& p, const std::string& why) {
  return "cannot write " + Quoted(p) + ": " + why;
}
inline std::string CannotOpen(const Path& p, const std::string& why) {
  return "cannot open " + Quoted(p) + ": " + why;
}
inline std::string CannotReadFile(const Path& p) { return "cannot read " + Quoted(p); }
inline std::string CannotMakeExecutable(const Path& p, const std::string& why) {
  return "cannot make " + Quoted(p) + " executable: " + why;
}
inline std::string CannotClearReadOnly(const Path& p, unsigned long error) {
  return "cannot clear the read-only attribute of " + Quoted(p) + " (error " + std::to_string(error) + ")";
}
inline std::string CannotRename(const Path& from, const Path& to, const std::string& why) {
  return "cannot rename " + Quoted(from) + " to " + Quoted(to) + ": " + why;
}
// The type of the third argument picks the overload: a string follows a colon, while a number such
// as 5 ends the text as "(error 5)".
inline std::string CannotRename(const Path& from, const Path& to, unsigned long error) {
  return "cannot rename " + Quoted(from) + " to " + Quoted(to) + " (error " + std::to_string(error) + ")";
}
inline std::string CannotOpen(const Path& p) { return "cannot open " + Quoted(p); }

}  // namespace msg
}  // namespace builder
