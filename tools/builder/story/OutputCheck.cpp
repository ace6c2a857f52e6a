#include "tools/builder/story/OutputCheck.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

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

// The files a build reads, which neither the installer nor the report may
// replace (the build would overwrite its own input).
struct InputFile {
  const fs::path* path;
  const char* what;
};
std::vector<InputFile> InputFiles(const BuildOptions& o) {
  return {{&o.stub, "the stub"},
          {&o.config, "the config text"},
          {&o.signing.cert, "the signing certificate"},
          {&o.signing.key, "the signing key"},
          {&o.signing.pfx, "the signing certificate"},
          {&o.signing.passwordFile, "the signing password file"},
          {&o.branding.icon, "the icon"},
          {&o.branding.manifest, "the manifest"},
          {&o.choice.fileList, "the file list"}};
}

// Whether a and b name one place: the same file (also by a hard link), or,
// when neither exists yet, the same path once spelled out.
bool SamePlace(const fs::path& a, const fs::path& b) {
  if (SameFile(a, b)) return true;
  std::error_code ec;
  fs::path x = fs::weakly_canonical(fs::absolute(a, ec), ec), y = fs::weakly_canonical(fs::absolute(b, ec), ec);
#ifdef _WIN32
  // Windows names are compared without regard to case.
  return _wcsicmp(x.c_str(), y.c_str()) == 0;
#else
  return x == y;
#endif
}

bool IsFolderName(const fs::path& path) {
  std::error_code ec;
  std::string name = PathToUtf8(path);
  return fs::is_directory(path, ec) || (!name.empty() && (name.back() == '/' || name.back() == '\\'));
}

}  // namespace

bool CheckOutputTarget(const BuildOptions& options, Diagnostics* d) {
  const fs::path& out = options.out;
  std::error_code ec;
  if (IsFolderName(out)) return d->Error(msg::OutputIsFolder(out));
  fs::path folder = out.parent_path();
  if (!folder.empty() && !fs::is_directory(folder, ec)) return d->Error(msg::NoOutputFolder(folder));
  for (const InputFile& input : InputFiles(options)) {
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

bool CheckReportTarget(const BuildOptions& options, Diagnostics* d) {
  const fs::path& report = options.report;
  if (report.empty()) return true;
  std::error_code ec;
  if (IsFolderName(report)) return d->Error(msg::ReportIsFolder(report));
  fs::path folder = report.parent_path();
  if (!folder.empty() && !fs::is_directory(folder, ec)) return d->Error(msg::NoReportFolder(folder));
  if (SamePlace(report, options.out)) return d->Error(msg::ReportIsOutput(report));
  for (const InputFile& input : InputFiles(options)) {
    if (!input.path->empty() && SamePlace(report, *input.path))
      return d->Error(msg::ReportIsInput(report, input.what, *input.path));
  }
  if (fs::exists(fs::symlink_status(report, ec)) && !fs::is_regular_file(report, ec))
    return d->Error(msg::ReportNotAFile(report));
  return true;
}

}  // namespace builder
