/*
 * Walks the payload folder and turns it into a flat list of items for the archive, each with its
 * path, attributes, time, size and a mark for x86 code. ScanPayload clears the list and starts
 * ScanFolder, which calls itself for every subfolder and stops at the first item that Windows
 * could not recreate faithfully. In each folder all names are checked before the first item is
 * added. The UTF-8 conversions keep names in one form inside the builder, on Windows and
 * elsewhere.
 */
#include "tools/builder/PayloadScan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace builder {

namespace fs = std::filesystem;

namespace {

// The Unix epoch, 1970-01-01, counted in FILETIME ticks of 100 ns since 1601-01-01.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

// The extension is lowered first, so SETUP.EXE counts as well. This spares IsX86Executable from
// opening every file of the payload.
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
  // Only these attributes go into the archive. Others, such as compressed or reparse point,
  // describe how this disk stores the file and are masked out.
  const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                     FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
  item->attributes = data.dwFileAttributes & kept;
  // FILETIME comes as two 32-bit halves; the cast has to come before the shift, or the high half
  // would be lost.
  item->modified = uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
#else
  // lstat looks at the item itself and does not follow a link.
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    *error = "cannot read " + PathToUtf8(path) + ": " + strerror(errno);
    return false;
  }
  // The Windows values for a folder (0x10) and for an ordinary file (0x20, archive), as this
  // system has no such attributes.
  item->attributes = isFolder ? 0x10 : 0x20;
  if (!isFolder && !(st.st_mode & S_IWUSR)) item->attributes |= 0x01;  // read-only
  // Seconds and nanoseconds become 100 ns ticks: 1 s and 500 ns give 10000000 + 5 = 10000005. A
  // time before 1601 would be negative as a FILETIME and wrap round when made unsigned, so it
  // becomes 0.
  int64_t ticks = int64_t(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100;
  item->modified = ticks < -int64_t(kUnixEpochAsFileTime) ? 0 : uint64_t(ticks + int64_t(kUnixEpochAsFileTime));
#endif
  return true;
}

// Why Windows could not create an item of this name under the temporary
// folder, or empty. Names from a Linux file system may hold any byte but "/".
std::string WindowsNameProblem(const std::string& name) {
  // Works on bytes: those of a multi-byte UTF-8 character are all 0x80 or above and match neither
  // test. Control characters must go first, because strchr would find a zero byte at the end of
  // its list.
  for (unsigned char c : name) {
    if (c < 0x20) return "holds a control character";
    if (strchr("<>:\"/\\|?*", c)) return std::string("holds the character ") + char(c) + ", which Windows does not allow in names";
  }
  if (name.back() == '.' || name.back() == ' ') return "ends in a dot or a space, which Windows drops";
  // Windows reserves a device name with an extension too, so only the part before the first dot
  // counts: "nul.tar.gz" gives "NUL" and is refused, while "COM10" matches no entry and passes.
  // Blanks before the dot are dropped as well, so "con .txt" is caught.
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = char(toupper(static_cast<unsigned char>(c)));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5",
                                         "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4",
                                         "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  for (const char* device : kDevices)
    if (stem == device) return "is the name of a Windows device";
  return std::string();
}

std::string FoldCase(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = char(tolower(static_cast<unsigned char>(c)));
  return folded;
}

// Appends the folder's items to the list, each folder directly followed by its contents. prefix is
// the folder's path in the archive, empty at the root and otherwise ending in "/". After a failure
// the list may hold the items found so far.
bool ScanFolder(const fs::path& folder, const std::string& prefix, std::vector<PayloadItem>* items,
                std::string* error) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  // The error_code forms report a failure through ec instead of throwing. The loop also ends on an
  // error, so ec has to be checked afterwards, or a half-read folder would pass as complete.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) {
    *error = "cannot list " + PathToUtf8(folder) + ": " + ec.message();
    return false;
  }
  // The file system lists entries in no fixed order; sorting by the bytes of the name gives the
  // same item order for the same payload.
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return PathToUtf8(a.path().filename()) < PathToUtf8(b.path().filename());
  });
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string name = PathToUtf8(entries[i].path().filename());
    std::string problem = WindowsNameProblem(name);
    if (!problem.empty()) {
      *error = "the payload item " + prefix + name + " " + problem;
      return false;
    }
    // Windows names ignore letter case: the second item would replace the first.
    for (size_t j = 0; j < i; ++j) {
      std::string other = PathToUtf8(entries[j].path().filename());
      if (FoldCase(other) == FoldCase(name)) {
        *error = "the payload items " + prefix + other + " and " + prefix + name +
                 " differ only in letter case; on Windows one would replace the other";
        return false;
      }
    }
  }
  for (const fs::directory_entry& entry : entries) {
    const fs::path& path = entry.path();
    // symlink_status does not follow links. With status a link to a folder would look like a
    // folder, and the walk would leave the payload or run in circles.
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
#ifdef _WIN32
    // Junctions need not show up as symbolic links, and ReadItemInfo has masked this bit out of
    // item.attributes, so the attributes are asked for again.
    if (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) {
      *error = PathToUtf8(path) + " is a reparse point (link or junction); the installer cannot recreate it";
      return false;
    }
#endif
    if (!isFolder) {
      item.size = entry.file_size(ec);
      if (ec) {
        *error = "cannot read the size of " + PathToUtf8(path) + ": " + ec.message();
        return false;
      }
      item.isX86Code = IsX86Executable(path);
    }
    // The folder goes in before the call for its contents, so in the list a parent comes before
    // its children.
    items->push_back(item);
    if (isFolder && !ScanFolder(path, item.archivePath + "/", items, error)) return false;
  }
  return true;
}

}  // namespace

// The first call only measures and the second converts. An empty path returns early, because
// WideCharToMultiByte treats a length of 0 as an error.
std::string PathToUtf8(const fs::path& path) {
#ifdef _WIN32
  std::wstring wide = path.wstring();
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &out[0], n, nullptr, nullptr);
  return out;
#else
  return path.string();
#endif
}

fs::path PathFromUtf8(const std::string& text) {
#ifdef _WIN32
  if (text.empty()) return fs::path();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], n);
  return fs::path(wide);
#else
  return fs::path(text);
#endif
}

// True for a PE file for x86 or x64, judged by its header and not only by its name. A file that
// cannot be opened, is too short or has its PE header beyond the first 4096 bytes counts as not
// code.
bool IsX86Executable(const fs::path& file) {
  if (!HasCodeExtension(file)) return false;
#ifdef _WIN32
  FILE* f = _wfopen(file.c_str(), L"rb");
#else
  FILE* f = fopen(file.c_str(), "rb");
#endif
  if (!f) return false;
  unsigned char head[4096];
  size_t n = fread(head, 1, sizeof head, f);
  fclose(f);
  // The offset of the PE header stands at 0x3C to 0x3F, so at least 0x40 bytes must have been
  // read.
  if (n < 0x40 || head[0] != 'M' || head[1] != 'Z') return false;
  uint32_t pe = head[0x3C] | head[0x3D] << 8 | head[0x3E] << 16 | uint32_t(head[0x3F]) << 24;
  // The signature and the machine field take 6 bytes from pe on. With n = 4096 the largest pe
  // allowed is 4090, whose last byte read is head[4095]. n - 6 cannot wrap, as n is at least 0x40
  // here.
  if (pe > n - 6 || memcmp(head + pe, "PE\0\0", 4) != 0) return false;
  uint16_t machine = uint16_t(head[pe + 4] | head[pe + 5] << 8);
  // The PE machine codes for 32-bit x86 and for x64.
  return machine == 0x014C || machine == 0x8664;
}

// The root itself does not become an item; only what lies in it does. is_directory follows links,
// so the root may be a link to a folder, unlike anything below it.
bool ScanPayload(const fs::path& root, std::vector<PayloadItem>* items, std::string* error) {
  items->clear();
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    *error = "the payload folder " + PathToUtf8(root) + " does not exist or is not a folder";
    return false;
  }
  return ScanFolder(root, std::string(), items, error);
}

}  // namespace builder
