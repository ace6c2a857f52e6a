#include "tools/builder/story/OutputCheck.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "tools/builder/story/BuildMessages.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

bool IsReadOnly(const fs::path& path) {
#ifdef _WIN32
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
#else
  // The mode bits, not access(): run as root, access() grants everything.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
#endif
}

// True when both paths exist and name the same file (device and inode, or
// volume and file index on Windows).
bool SameFile(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
  auto identity = [](const fs::path& p, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE h = CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BOOL ok = GetFileInformationByHandle(h, info);
    CloseHandle(h);
    return ok != FALSE;
  };
  BY_HANDLE_FILE_INFORMATION x, y;
  return identity(a, &x) && identity(b, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
         x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
#else
  struct stat x, y;
  return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
#endif
}

// True when inner is outer or lies below it. Either may end in a separator
// (an empty last part) or name something not made yet.
bool IsInside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  fs::path a = fs::weakly_canonical(fs::absolute(inner, ec), ec);
  fs::path b = fs::weakly_canonical(fs::absolute(outer, ec), ec);
  auto ai = a.begin();
  for (const fs::path& part : b) {
    if (part.empty()) continue;  // trailing separator
    if (ai == a.end() || *ai != part) return false;
    ++ai;
  }
  return true;
}

}  // namespace

bool CheckOutputTarget(const BuildOptions& options, Diagnostics* d) {
  const fs::path& out = options.out;
  std::error_code ec;
  std::string name = PathToUtf8(out);
  if (fs::is_directory(out, ec) || (!name.empty() && (name.back() == '/' || name.back() == '\\')))
    return d->Error(msg::OutputIsFolder(out));
  fs::path folder = out.parent_path();
  if (!folder.empty() && !fs::is_directory(folder, ec)) return d->Error(msg::NoOutputFolder(folder));
  const struct {
    const fs::path* path;
    const char* what;
  } inputs[] = {{&options.stub, "the stub"}, {&options.config, "the config text"},
                {&options.signing.cert, "the signing certificate"}, {&options.signing.key, "the signing key"},
                {&options.signing.pfx, "the signing certificate"}};
  for (const auto& input : inputs) {
    if (!input.path->empty() && SameFile(out, *input.path))
      return d->Error(msg::OutputIsInput(out, input.what, *input.path));
  }
  if (fs::exists(fs::symlink_status(out, ec))) {
    if (!fs::is_regular_file(out, ec)) return d->Error(msg::OutputNotAFile(out));
    if (IsReadOnly(out) && !options.force) return d->Error(msg::OutputReadOnly(out));
  }
  if (IsInside(out, options.payload)) return d->Error(msg::OutputInsidePayload(out));
  return true;
}

}  // namespace builder
