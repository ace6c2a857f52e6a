#pragma once
// The payload folder as a list of archive items: every folder and file below it,
// with the Windows attributes and modification time the stub will give them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/builder/support/Diagnostics.h"

namespace builder {

struct PayloadItem {
  std::string archivePath;          // UTF-8, relative, "/" between components
  std::filesystem::path sourcePath; // where the data comes from (files)
  bool isFolder = false;
  uint32_t attributes = 0;          // Windows attribute bits
  uint64_t modified = 0;            // FILETIME: 100 ns units since 1601-01-01 UTC
  uint64_t size = 0;
  bool isX86Code = false;           // x86 or x64 code: a PE .exe/.dll/.sys or an ELF image (IsX86Executable)
};

// Lists the folder depth first, each folder before its contents, names in
// byte order, so the same tree always gives the same archive. False with an
// error for a missing folder, an unreadable entry, a symbolic link or a
// special file (the stub could not recreate them).
bool ScanPayload(const std::filesystem::path& root, std::vector<PayloadItem>* items, Diagnostics* d);

class PathFilter;
class FileList;

// What to leave out, what to take, and whether to follow links. With
// followLinks a symbolic link (on Windows any reparse point) is packed as what
// it points to, a file or a folder with its contents; a link to a folder that
// contains it is refused as a loop.
struct ScanRules {
  const PathFilter* exclude = nullptr;  // null: nothing excluded
  const FileList* only = nullptr;       // null: everything
  bool followLinks = false;
};
bool ScanPayload(const std::filesystem::path& root, const ScanRules& rules, std::vector<PayloadItem>* items,
                 Diagnostics* d);

// Times later than clampTo (FILETIME) become clampTo, so that two checkouts of
// one tree made at different times give the same archive.
void ClampItemTimes(uint64_t clampTo, std::vector<PayloadItem>* items);

// True when the file's name ends in .exe, .dll or .sys (any case) and its
// header is a PE image for i386 or x86-64, or when it is an ELF image for
// either (whatever its name): such code gains from the BCJ filter.
bool IsX86Executable(const std::filesystem::path& file);

}  // namespace builder
