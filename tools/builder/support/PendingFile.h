#pragma once
// The installer is written under a temporary name beside its final place and
// renamed only once it is complete, so a failed or interrupted build never
// leaves a half-written file under the output name (nor removes an older one).
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/builder/support/Diagnostics.h"
#include "tools/builder/support/ScratchTag.h"
#include "tools/builder/support/TempFiles.h"

namespace builder {

class PendingFile {
 public:
  explicit PendingFile(const std::filesystem::path& finalPath);
  ~PendingFile();  // removes the temporary file unless committed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool Open(Diagnostics* d);
  FILE* File() const { return file_; }
  const std::filesystem::path& TempPath() const { return temp_.Path(); }
  // Closes the file (flushed to the disk) and leaves it under its temporary name.
  bool Close(Diagnostics* d);
  // Closes if needed and renames onto the final path, replacing what is there;
  // a read-only file there only with replaceReadOnly (Windows refuses to rename
  // onto one, so its flag is cleared for the rename and set again when the
  // rename fails: a failed build leaves the old file as it was).
  bool Commit(bool replaceReadOnly, Diagnostics* d);

 private:
  std::filesystem::path finalPath_;
  TempFileGuard temp_;  // removes the file on every way out but a commit
  FILE* file_ = nullptr;
  bool committed_ = false;
};

#ifndef _WIN32
// The system calls whose failure a commit must report, replaceable by tests:
// a sync that fails or a mode that cannot be set cannot be brought about on
// purpose on a local disk, least of all as root.
struct PendingFileCalls {
  int (*fsync)(int fd);
  int (*chmod)(const char* path, unsigned mode);
};
PendingFileCalls& PendingFileSystemCalls();
#endif

// A fresh name beside path (same folder, so a rename stays on one volume):
// "<name>.<tag>-<pid>-<n>".
std::filesystem::path SiblingTempPath(const std::filesystem::path& path, ScratchTag tag);

// Replaces target with source (rename over an existing file on every platform).
bool RenameOver(const std::filesystem::path& source, const std::filesystem::path& target, std::string* error);

}  // namespace builder
