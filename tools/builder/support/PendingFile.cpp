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
#include "tools/builder/support/SupportMessages.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace fs = std::filesystem;

#ifndef _WIN32
PendingFileCalls& PendingFileSystemCalls() {
  static PendingFileCalls calls = {fsync, [](const char* path, unsigned mode) { return chmod(path, mode_t(mode)); }};
  return calls;
}
#endif

fs::path SiblingTempPath(const fs::path& path, ScratchTag tag) {
  static std::atomic<unsigned> counter{0};
#ifdef _WIN32
  unsigned long pid = GetCurrentProcessId();
#else
  unsigned long pid = (unsigned long)getpid();
#endif
  fs::path name = path.filename();
  name += PathFromUtf8(std::string(".") + ScratchTagName(tag) + "-" + std::to_string(pid) + "-" + std::to_string(counter++));
  return path.parent_path() / name;
}

bool RenameOver(const fs::path& source, const fs::path& target, std::string* error) {
#ifdef _WIN32
  if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *error = msg::CannotRename(source, target, GetLastError());
    return false;
  }
#else
  if (rename(source.c_str(), target.c_str()) != 0) {
    *error = msg::CannotRename(source, target, strerror(errno));
    return false;
  }
#endif
  return true;
}

PendingFile::PendingFile(const fs::path& finalPath)
    : finalPath_(finalPath), temp_(SiblingTempPath(finalPath, ScratchTag::kPartial)) {}

// Runs before temp_ is destroyed, so the stream is closed by the time the guard removes the file.
PendingFile::~PendingFile() {
  if (file_) fclose(file_);
}

bool PendingFile::Open(Diagnostics* d) {
  file_ = OpenFile(temp_.Path(), "w+b");
  return file_ || d->Error(msg::CannotCreate(temp_.Path(), strerror(errno)));
}

bool PendingFile::Close(Diagnostics* d) {
  // With nothing open this succeeds, which lets Commit follow an earlier Close; a caller must
  // therefore stop after a Close that failed.
  if (!file_) return true;
  bool ok = fflush(file_) == 0 && !ferror(file_);
#ifndef _WIN32
  // On the disk before the rename makes it the installer (Windows renames with
  // MOVEFILE_WRITE_THROUGH), so a crash cannot leave a short file under the name.
  ok = ok && PendingFileSystemCalls().fsync(fileno(file_)) == 0;
#endif
  // fclose stands first so that it runs even when flushing failed; otherwise the stream would
  // leak.
  ok = fclose(file_) == 0 && ok;
  file_ = nullptr;
  return ok || d->Error(msg::CannotWrite(temp_.Path(), strerror(errno)));
}

bool PendingFile::Commit(bool replaceReadOnly, Diagnostics* d) {
  if (!Close(d)) return false;
  std::string error;
#ifdef _WIN32
  DWORD attributes = GetFileAttributesW(finalPath_.c_str());
  // Remembers that the flag was really taken off, so a failed rename restores only what was
  // changed here.
  bool cleared = replaceReadOnly && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
  if (cleared && !SetFileAttributesW(finalPath_.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)))
    return d->Error(msg::CannotClearReadOnly(finalPath_, GetLastError()));
  if (!RenameOver(temp_.Path(), finalPath_, &error)) {
    if (cleared) SetFileAttributesW(finalPath_.c_str(), attributes);
    return d->Error(error);
  }
#else
  (void)replaceReadOnly;  // a rename replaces a read-only file here
  // Set before the rename, so the final name never shows a file without its execute permission.
  if (PendingFileSystemCalls().chmod(temp_.Path().c_str(), 0755) != 0)  // an installer is a program
    return d->Error(msg::CannotMakeExecutable(temp_.Path(), strerror(errno)));
  if (!RenameOver(temp_.Path(), finalPath_, &error)) return d->Error(error);
#endif
  committed_ = true;
  // Only after the rename succeeded: on the earlier returns the guard must still remove the
  // temporary file.
  temp_.Keep();
  return true;
}

}  // namespace builder
