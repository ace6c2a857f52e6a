#pragma once
// The build's temporary files (the archive, the installer before its rename, a
// signed copy, the archive writer's scratch files beside them) are removed on
// every way out: by their owners on a normal return or a failure, and by the
// interrupt's clean-up (support/InterruptCleanup.h) when the build is
// interrupted.
#include <filesystem>

namespace builder {

// Registers path while it lives: an interrupt removes it and every file beside
// it whose name starts with its name and a dot (scratch files named after it). The
// destructor removes them too, unless Keep() was called.
class TempFileGuard {
 public:
  explicit TempFileGuard(const std::filesystem::path& path);
  ~TempFileGuard();
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The file has been renamed into place (or is gone): nothing left to remove.
  void Keep();

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

// The interrupt's clean-up: removes every registered file (and its
// name-sharing siblings) now.
void RemoveRegisteredTempFiles();

}  // namespace builder
