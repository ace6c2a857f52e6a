#include "tools/builder/payload/PayloadScan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "archive/writer/Utf.h"
#include "extraction/ItemPathRules.h"
#include "tools/builder/payload/NameFold.h"
#include "tools/builder/support/FileTime.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/PeSniff.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

bool HasCodeExtension(const fs::path& file) {
  std::string ext = PathToUtf8(file.extension());
  for (char& c : ext) c = char(tolower(static_cast<unsigned char>(c)));
  return ext == ".exe" || ext == ".dll" || ext == ".sys";
}

// Attributes and modification time as Windows keeps them for the item.
bool ReadItemInfo(const fs::path& path, bool isFolder, PayloadItem* item, std::string* error) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    *error = "cannot read the attributes of " + PathToUtf8(path) + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    *error = PathToUtf8(path) + " is a reparse point (link or junction); the installer cannot recreate it";
    return false;
  }
  const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                     FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
  item->attributes = data.dwFileAttributes & kept;
  item->modified = uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
#else
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    *error = "cannot read " + PathToUtf8(path) + ": " + strerror(errno);
    return false;
  }
  item->attributes = isFolder ? 0x10 : 0x20;
  if (!isFolder && !(st.st_mode & S_IWUSR)) item->attributes |= 0x01;  // read-only
  item->modified = FileTimeFromUnixTicks(int64_t(st.st_mtim.tv_sec) * int64_t(kFileTimeTicksPerSecond) +
                                         st.st_mtim.tv_nsec / 100);
#endif
  return true;
}

// Why the installer could not create an item of this name under the temporary
// folder, or empty. Names from a Linux file system may hold any byte but "/".
// units receives the name as UTF-16, the form the archive stores.
std::string WindowsNameProblem(const std::string& name, std::u16string* units) {
  if (!archive_writer::Utf8ToUtf16(name, units)) return "is not valid UTF-8 (names are stored as Unicode)";
  for (unsigned char c : name) {
    if (c < 0x20) return "holds a control character";
    if (strchr("<>:\"/\\|?*", c)) return std::string("holds the character ") + char(c) + ", which Windows does not allow in names";
  }
  if (name.back() == '.' || name.back() == ' ') return "ends in a dot or a space, which Windows drops";
  // The stub's own rule: it refuses such an item at install time.
  if (ClassifyItemComponent(reinterpret_cast<const WChar*>(units->data()), uint32_t(units->size())) ==
      ComponentKind::Unsafe)
    return "is the name of a Windows device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, also with an "
           "extension), which the installer refuses to write";
  return std::string();
}

bool ScanFolder(const fs::path& folder, const std::string& prefix, std::vector<PayloadItem>* items,
                std::string* error) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) {
    *error = "cannot list " + PathToUtf8(folder) + ": " + ec.message();
    return false;
  }
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return PathToUtf8(a.path().filename()) < PathToUtf8(b.path().filename());
  });
  // Windows compares names after upper-casing each unit: a second name that
  // folds like an earlier one would replace it at install time.
  std::map<std::u16string, std::string> folded;
  for (const fs::directory_entry& entry : entries) {
    std::string name = PathToUtf8(entry.path().filename());
    std::u16string units;
    std::string problem = WindowsNameProblem(name, &units);
    if (!problem.empty()) {
      *error = "the payload item " + prefix + name + " " + problem;
      return false;
    }
    auto inserted = folded.emplace(FoldFileName(units), name);
    if (!inserted.second) {
      *error = "the payload items " + prefix + inserted.first->second + " and " + prefix + name +
               " differ only in letter case; on Windows one would replace the other";
      return false;
    }
  }
  for (const fs::directory_entry& entry : entries) {
    const fs::path& path = entry.path();
    fs::file_status status = entry.symlink_status(ec);
    if (ec) {
      *error = "cannot read " + PathToUtf8(path) + ": " + ec.message();
      return false;
    }
    if (fs::is_symlink(status)) {
      *error = PathToUtf8(path) + " is a symbolic link; the installer cannot recreate links (copy the target in its place)";
      return false;
    }
    bool isFolder = fs::is_directory(status);
    if (!isFolder && !fs::is_regular_file(status)) {
      *error = PathToUtf8(path) + " is neither a file nor a folder";
      return false;
    }
    PayloadItem item;
    item.archivePath = prefix + PathToUtf8(path.filename());
    item.sourcePath = path;
    item.isFolder = isFolder;
    if (!ReadItemInfo(path, isFolder, &item, error)) return false;
    if (!isFolder) {
      item.size = entry.file_size(ec);
      if (ec) {
        *error = "cannot read the size of " + PathToUtf8(path) + ": " + ec.message();
        return false;
      }
      item.isX86Code = IsX86Executable(path);
    }
    items->push_back(item);
    if (isFolder && !ScanFolder(path, item.archivePath + "/", items, error)) return false;
  }
  return true;
}

}  // namespace

void ClampItemTimes(uint64_t clampTo, std::vector<PayloadItem>* items) {
  for (PayloadItem& item : *items)
    if (item.modified > clampTo) item.modified = clampTo;
}

bool IsX86Executable(const fs::path& file) {
  if (!HasCodeExtension(file)) return false;
  // Opened as every input is (with delete sharing on Windows).
  std::string head;
  if (!ReadFileHead(file, 4096, &head)) return false;
  uint32_t pe = 0;
  if (SniffPe(head, &pe) != PeSniff::kPe) return false;
  uint16_t machine = PeMachine(reinterpret_cast<const unsigned char*>(head.data()), pe);
  return machine == 0x014C || machine == 0x8664;
}

bool ScanPayload(const fs::path& root, std::vector<PayloadItem>* items, Diagnostics* d) {
  items->clear();
  std::error_code ec;
  if (!fs::is_directory(root, ec))
    return d->Error("the payload folder " + PathToUtf8(root) + " does not exist or is not a folder");
  std::string error;
  return ScanFolder(root, std::string(), items, &error) || d->Error(error);
}

}  // namespace builder
