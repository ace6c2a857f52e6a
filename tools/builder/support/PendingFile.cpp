#include "tools/builder/support/PendingFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tools/builder/support/Files.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace fs = std::filesystem;

fs::path SiblingTempPath(const fs::path& path, const char* tag) {
  static std::atomic<unsigned> counter{0};
#ifdef _WIN32
  unsigned long pid = GetCurrentProcessId();
#else
  unsigned long pid = (unsigned long)getpid();
#endif
  fs::path name = path.filename();
  name += PathFromUtf8(std::string(".") + tag + "-" + std::to_string(pid) + "-" + std::to_string(counter++));
  return path.parent_path() / name;
}

bool RenameOver(const fs::path& source, const fs::path& target, std::string* error) {
#ifdef _WIN32
  if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *error = "cannot rename " + PathToUtf8(source) + " to " + PathToUtf8(target) + " (error " +
             std::to_string(GetLastError()) + ")";
    return false;
  }
#else
  if (rename(source.c_str(), target.c_str()) != 0) {
    *error = "cannot rename " + PathToUtf8(source) + " to " + PathToUtf8(target) + ": " + strerror(errno);
    return false;
  }
#endif
  return true;
}

PendingFile::PendingFile(const fs::path& finalPath)
    : finalPath_(finalPath), temp_(SiblingTempPath(finalPath, "partial")) {}

PendingFile::~PendingFile() {
  if (file_) fclose(file_);
}

bool PendingFile::Open(std::string* error) {
  file_ = OpenFile(temp_.Path(), "w+b");
  if (!file_) {
    *error = "cannot create " + PathToUtf8(temp_.Path()) + ": " + strerror(errno);
    return false;
  }
  return true;
}

bool PendingFile::Close(std::string* error) {
  if (!file_) return true;
  bool ok = fflush(file_) == 0 && !ferror(file_);
#ifndef _WIN32
  // On the disk before the rename makes it the installer (Windows renames with
  // MOVEFILE_WRITE_THROUGH), so a crash cannot leave a short file under the name.
  ok = ok && fsync(fileno(file_)) == 0;
#endif
  ok = fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (!ok) *error = "cannot write " + PathToUtf8(temp_.Path()) + ": " + strerror(errno);
  return ok;
}

bool PendingFile::Commit(bool replaceReadOnly, std::string* error) {
  if (!Close(error)) return false;
#ifdef _WIN32
  DWORD attributes = GetFileAttributesW(finalPath_.c_str());
  bool cleared = replaceReadOnly && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
  if (cleared && !SetFileAttributesW(finalPath_.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY))) {
    *error = "cannot clear the read-only attribute of " + PathToUtf8(finalPath_) + " (error " +
             std::to_string(GetLastError()) + ")";
    return false;
  }
  if (!RenameOver(temp_.Path(), finalPath_, error)) {
    if (cleared) SetFileAttributesW(finalPath_.c_str(), attributes);
    return false;
  }
#else
  (void)replaceReadOnly;  // a rename replaces a read-only file here
  if (chmod(temp_.Path().c_str(), 0755) != 0) {  // an installer is a program
    *error = "cannot make " + PathToUtf8(temp_.Path()) + " executable: " + strerror(errno);
    return false;
  }
  if (!RenameOver(temp_.Path(), finalPath_, error)) return false;
#endif
  committed_ = true;
  temp_.Keep();
  return true;
}

}  // namespace builder
