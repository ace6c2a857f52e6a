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

#include "base/Utf.h"
#include "extraction/ItemPathRules.h"
#include "tools/builder/payload/FileList.h"
#include "tools/builder/payload/NameFold.h"
#include "tools/builder/payload/PathFilter.h"
#include "tools/builder/payload/PayloadMessages.h"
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

#ifdef _WIN32
// What a path leads to, links and junctions followed to the end (opened
// without FILE_FLAG_OPEN_REPARSE_POINT): attributes, times, volume and number.
bool ReadFollowedInfo(const fs::path& path, BY_HANDLE_FILE_INFORMATION* info, Diagnostics* d) {
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  bool ok = handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, info);
  DWORD code = GetLastError();
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return ok || d->Error(msg::CannotFollow(path, code));
}

bool ReadLinkTarget(const fs::path& path, WIN32_FILE_ATTRIBUTE_DATA* data, Diagnostics* d) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!ReadFollowedInfo(path, &info, d)) return false;
  data->dwFileAttributes = info.dwFileAttributes;
  data->ftLastWriteTime = info.ftLastWriteTime;
  return true;
}
#endif

// Attributes and modification time as Windows keeps them for the item.
bool ReadItemInfo(const fs::path& path, bool isFolder, bool followLinks, PayloadItem* item, Diagnostics* d) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
    return d->Error(msg::CannotReadAttributes(path, GetLastError()));
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && followLinks && !ReadLinkTarget(path, &data, d))
    return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return d->Error(msg::ReparsePoint(path));
  const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                     FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
  item->attributes = data.dwFileAttributes & kept;
  item->modified = uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
#else
  struct stat st;
  if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0)
    return d->Error(msg::CannotRead(path, strerror(errno)));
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
  if (!Utf8ToUtf16Strict(name, units)) return msg::NameNotUtf8();
  for (unsigned char c : name) {
    if (c < 0x20) return msg::NameHoldsControl();
    if (strchr("<>:\"/\\|?*", c)) return msg::NameHoldsCharacter(char(c));
  }
  if (name.back() == '.' || name.back() == ' ') return msg::NameEndsInDotOrSpace();
  // The stub's own rule: it refuses such an item at install time.
  if (ClassifyItemComponent(reinterpret_cast<const WChar*>(units->data()), uint32_t(units->size())) ==
      ComponentKind::Unsafe)
    return msg::NameIsDevice();
  return std::string();
}

// A folder as the file system knows it, whatever path led there: the volume
// and the file number (device and inode on Linux).
struct FolderIdentity {
  uint64_t volume = 0, number = 0;
  bool operator==(const FolderIdentity& other) const { return volume == other.volume && number == other.number; }
};

bool IdentifyFolder(const fs::path& folder, FolderIdentity* id, Diagnostics* d) {
#ifdef _WIN32
  BY_HANDLE_FILE_INFORMATION info;
  if (!ReadFollowedInfo(folder, &info, d)) return false;
  id->volume = info.dwVolumeSerialNumber;
  id->number = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
#else
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return d->Error(msg::CannotFollow(folder, strerror(errno)));
  id->volume = uint64_t(st.st_dev);
  id->number = uint64_t(st.st_ino);
#endif
  return true;
}

// The folders being listed, from the top down: with links followed, a folder
// met again below itself is a loop.
struct FolderChain {
  std::vector<FolderIdentity> ids;
  std::vector<fs::path> paths;
};

bool EnterFolder(const fs::path& folder, FolderChain* chain, Diagnostics* d) {
  FolderIdentity id;
  if (!IdentifyFolder(folder, &id, d)) return false;
  for (size_t i = 0; i < chain->ids.size(); ++i)
    if (chain->ids[i] == id) return d->Error(msg::LinkLoop(folder, chain->paths[i]));
  chain->ids.push_back(id);
  chain->paths.push_back(folder);
  return true;
}

void LeaveFolder(FolderChain* chain) {
  chain->ids.pop_back();
  chain->paths.pop_back();
}

// Whether the rules take the item at archivePath.
bool Chosen(const ScanRules& rules, const std::string& archivePath, bool isFolder) {
  if (rules.only) {
    FileList::Choice choice = rules.only->Select(archivePath);
    if (choice == FileList::Choice::kSkip || (choice == FileList::Choice::kOnTheWay && !isFolder)) return false;
  }
  return !rules.exclude || !rules.exclude->Excludes(archivePath, isFolder);
}

// A folder's entries that the rules take, each with its status (of the link's
// target when links are followed), in byte order of their names.
struct Entry {
  fs::path path;
  std::string name;
  fs::file_status status;
};

bool ListFolder(const fs::path& folder, const std::string& prefix, const ScanRules& rules, std::vector<Entry>* chosen,
                Diagnostics* d) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    Entry entry{it->path(), PathToUtf8(it->path().filename()), it->symlink_status(ec)};
    if (ec) return d->Error(msg::CannotRead(entry.path, ec.message()));
    bool link = fs::is_symlink(entry.status);
    // An unfollowed link is chosen as what it leads to, so that "logs/" leaves
    // out a link to a folder too; it is refused below only when taken.
    std::error_code ignored;
    bool isFolder = link ? fs::is_directory(entry.path, ignored) : fs::is_directory(entry.status);
    if (!Chosen(rules, prefix + entry.name, isFolder)) continue;
    if (link && rules.followLinks) {
      entry.status = fs::status(entry.path, ec);
      if (ec || !fs::exists(entry.status))
        return d->Error(msg::LinkToNothing(entry.path, ec ? ec.message() : std::string()));
    } else if (link) {
      return d->Error(msg::SymbolicLink(entry.path));
    }
    chosen->push_back(entry);
  }
  if (ec) return d->Error(msg::CannotList(folder, ec.message()));
  std::sort(chosen->begin(), chosen->end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return true;
}

bool ScanFolder(const fs::path& folder, const std::string& prefix, const ScanRules& rules, FolderChain* chain,
                std::vector<PayloadItem>* items, Diagnostics* d) {
  std::vector<Entry> entries;
  if (!ListFolder(folder, prefix, rules, &entries, d)) return false;
  // Windows compares names after upper-casing each unit: a second name that
  // folds like an earlier one would replace it at install time.
  std::map<std::u16string, std::string> folded;
  for (const Entry& entry : entries) {
    std::u16string units;
    std::string problem = WindowsNameProblem(entry.name, &units);
    if (!problem.empty()) return d->Error(msg::PayloadItemName(prefix + entry.name, problem));
    auto inserted = folded.emplace(FoldFileName(units), entry.name);
    if (!inserted.second) return d->Error(msg::DifferOnlyInCase(prefix + inserted.first->second, prefix + entry.name));
  }
  for (const Entry& entry : entries) {
    bool isFolder = fs::is_directory(entry.status);
    if (!isFolder && !fs::is_regular_file(entry.status)) return d->Error(msg::NeitherFileNorFolder(entry.path));
    PayloadItem item;
    item.archivePath = prefix + entry.name;
    item.sourcePath = entry.path;
    item.isFolder = isFolder;
    if (!ReadItemInfo(entry.path, isFolder, rules.followLinks, &item, d)) return false;
    if (!isFolder) {
      std::error_code ec;
      item.size = fs::file_size(entry.path, ec);
      if (ec) return d->Error(msg::CannotReadSize(entry.path, ec.message()));
      item.isX86Code = IsX86Executable(entry.path);
    }
    items->push_back(item);
    if (!isFolder) continue;
    if (rules.followLinks && !EnterFolder(entry.path, chain, d)) return false;
    if (!ScanFolder(entry.path, item.archivePath + "/", rules, chain, items, d)) return false;
    if (rules.followLinks) LeaveFolder(chain);
  }
  return true;
}

}  // namespace

void ClampItemTimes(uint64_t clampTo, std::vector<PayloadItem>* items) {
  for (PayloadItem& item : *items)
    if (item.modified > clampTo) item.modified = clampTo;
}

bool IsX86Executable(const fs::path& file) {
  // Opened as every input is (with delete sharing on Windows).
  std::string head;
  if (HasCodeExtension(file)) {
    if (!ReadFileHead(file, 4096, &head)) return false;
    uint32_t pe = 0;
    if (SniffPe(head, &pe) != PeSniff::kPe) return false;
    uint16_t machine = PeMachine(reinterpret_cast<const unsigned char*>(head.data()), pe);
    return machine == 0x014C || machine == 0x8664;
  }
  // ELF images (executables, libraries, objects) of either byte width, little-endian,
  // for i386 or x86-64: their calls and jumps convert as a PE image's do.
  if (!ReadFileHead(file, 20, &head) || head.size() < 20 || head.compare(0, 4, "\x7f" "ELF") != 0 || head[5] != 1)
    return false;
  uint16_t machine = uint16_t(uint8_t(head[18]) | uint8_t(head[19]) << 8);
  return machine == 3 || machine == 0x3E;
}

bool ScanPayload(const fs::path& root, std::vector<PayloadItem>* items, Diagnostics* d) {
  return ScanPayload(root, ScanRules(), items, d);
}

bool ScanPayload(const fs::path& root, const ScanRules& rules, std::vector<PayloadItem>* items, Diagnostics* d) {
  items->clear();
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return d->Error(msg::NoPayloadFolder(root));
  FolderChain chain;
  if (rules.followLinks && !EnterFolder(root, &chain, d)) return false;
  return ScanFolder(root, std::string(), rules, &chain, items, d);
}

}  // namespace builder
