#include "tools/builder/support/TempFiles.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <vector>

namespace builder {

namespace fs = std::filesystem;

namespace {

// The registry lives until the process ends, never destroyed: the signal
// thread may still clean up while the main thread returns from main and the
// statics' destructors run.
std::mutex& RegistryLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::vector<fs::path>& Registered() {
  static std::vector<fs::path>* paths = new std::vector<fs::path>;
  return *paths;
}

// The file and the files named after it (path + ".part0.call" and the like).
void RemoveWithSiblings(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  fs::path::string_type name = path.filename().native();
  name += fs::path::value_type('.');
  fs::path folder = path.parent_path();
  std::vector<fs::path> siblings;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path::string_type other = it->path().filename().native();
    if (other.compare(0, name.size(), name) == 0) siblings.push_back(it->path());
  }
  for (const fs::path& sibling : siblings) fs::remove(sibling, ec);
}

}  // namespace

void RemoveRegisteredTempFiles() {
  std::lock_guard<std::mutex> hold(RegistryLock());
  for (const fs::path& path : Registered()) RemoveWithSiblings(path);
}

TempFileGuard::TempFileGuard(const fs::path& path) : path_(path) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  Registered().push_back(path_);
}

TempFileGuard::~TempFileGuard() {
  {
    std::lock_guard<std::mutex> hold(RegistryLock());
    auto it = std::find(Registered().begin(), Registered().end(), path_);
    if (it != Registered().end()) Registered().erase(it);
  }
  if (!kept_) RemoveWithSiblings(path_);
}

void TempFileGuard::Keep() { kept_ = true; }

}  // namespace builder
