#pragma once
// Reading and writing whole files by path, for every input the build reads (the
// stub, the config text, icon, manifest, keys and passwords) and for assembling
// the installer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/builder/support/Diagnostics.h"

namespace builder {

// fopen for any path. On Windows the file is opened with delete sharing, so an
// interrupted build can remove the files it still holds open.
FILE* OpenFile(const std::filesystem::path& path, const char* mode);

enum class ReadResult { kOk, kCannotOpen, kTooLarge, kReadError };

// The whole file into *bytes when it holds at most limit bytes. *size gets the
// file's size when known (kTooLarge, kOk). With kCannotOpen errno (or *why)
// says why.
struct FileRead {
  ReadResult result = ReadResult::kOk;
  uint64_t size = 0;
  std::string why;  // the system's reason for kCannotOpen and kReadError
};
FileRead ReadWholeFile(const std::filesystem::path& path, uint64_t limit, std::string* bytes);

// At most count bytes from the start of the file; false when it cannot be opened
// or read.
bool ReadFileHead(const std::filesystem::path& path, size_t count, std::string* head);

// Appends bytes, or the whole file from, to the open file to (written at where);
// false with the error reported.
bool WriteBytes(FILE* to, const std::string& bytes, const std::filesystem::path& where, Diagnostics* d);
bool CopyFileInto(FILE* to, const std::filesystem::path& from, const std::filesystem::path& where, Diagnostics* d);

}  // namespace builder
