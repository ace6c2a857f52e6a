// Checks on the built stub file itself: it must not carry the byte sequences its
// run-time searches look for (or the config search and the archive search would
// stop inside the stub), and it must need nothing but the system's own DLLs.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/e2e/Bench.h"

namespace e2e {
namespace {

std::string StubBytes() {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(StubPath(), &bytes)) << "installer stub not found";
  return bytes;
}

TEST(StubImage, HoldsNoRunTimeMarkerNorArchiveSignature) {
  std::string stub = StubBytes();
  ASSERT_GT(stub.size(), 1024u);
  struct Case { const char* name; std::string bytes; } cases[] = {
      {"config start marker", ConfigStartMarker()},
      {"config end marker", ConfigEndMarker()},
      {"7z signature", SevenZipSignature()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stub.find(c.bytes), std::string::npos) << c.name << " found in the stub";
}

uint32_t Read32(const std::string& b, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= b.size()) memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t Read16(const std::string& b, size_t at) {
  uint16_t v = 0;
  if (at + 2 <= b.size()) memcpy(&v, b.data() + at, 2);
  return v;
}

// The DLL names of the import and delay-import tables of a PE32+ image; false
// when the image cannot be read as one.
bool ImportedDlls(const std::string& image, std::vector<std::string>* dlls) {
  if (image.size() < 0x40 || image.compare(0, 2, "MZ") != 0) return false;
  size_t pe = Read32(image, 0x3C);
  if (image.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return false;
  size_t fileHeader = pe + 4;
  unsigned sections = Read16(image, fileHeader + 2);
  size_t optional = fileHeader + 20;
  if (Read16(image, optional) != 0x20B) return false;  // PE32+
  size_t sectionTable = optional + Read16(image, fileHeader + 16);
  auto fileOffset = [&](uint32_t rva, size_t* offset) {
    for (unsigned i = 0; i < sections; ++i) {
      size_t s = sectionTable + i * 40;
      uint32_t va = Read32(image, s + 12), size = Read32(image, s + 8), raw = Read32(image, s + 20);
      if (size == 0) size = Read32(image, s + 16);
      if (rva >= va && rva < va + size) { *offset = raw + (rva - va); return true; }
    }
    return false;
  };
  auto nameAt = [&](uint32_t rva, std::string* name) {
    size_t at;
    if (!fileOffset(rva, &at) || at >= image.size()) return false;
    *name = std::string(image.c_str() + at);
    return true;
  };
  struct Table { unsigned directory; size_t entrySize; size_t nameField; } tables[] = {
      {1, 20, 12},   // imports: Name RVA at +12
      {13, 32, 4},   // delay imports: DllNameRVA at +4
  };
  for (const auto& t : tables) {
    uint32_t rva = Read32(image, optional + 112 + t.directory * 8);
    if (rva == 0) continue;
    size_t at;
    if (!fileOffset(rva, &at)) return false;
    for (;; at += t.entrySize) {
      uint32_t nameRva = Read32(image, at + t.nameField);
      if (nameRva == 0) break;
      std::string name;
      if (!nameAt(nameRva, &name)) return false;
      dlls->push_back(name);
    }
  }
  return true;
}

TEST(StubImage, ImportsOnlySystemDlls) {
  std::vector<std::string> dlls;
  ASSERT_TRUE(ImportedDlls(StubBytes(), &dlls));
  ASSERT_FALSE(dlls.empty());
  wchar_t system[MAX_PATH + 1] = {};
  GetSystemDirectoryW(system, MAX_PATH + 1);
  for (const auto& dll : dlls) {
    std::string lower = dll;
    for (auto& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // Runtime DLLs of the compiler exist in no clean system: the stub links them statically.
    EXPECT_TRUE(lower.find("libstdc++") == std::string::npos &&
                lower.find("libgcc") == std::string::npos &&
                lower.find("winpthread") == std::string::npos &&
                lower.find("liblzma") == std::string::npos)
        << dll;
    EXPECT_TRUE(FileExists(std::wstring(system) + L"\\" + FromUtf8(dll)))
        << dll << " is not a system DLL";
  }
}

// SHELL32 (with SHLWAPI and SHCORE) is loaded only when the shell way of the
// launch runs; one shell call anywhere in the stub would put it back into
// every process start.
TEST(StubImage, DoesNotImportTheShell) {
  std::vector<std::string> dlls;
  ASSERT_TRUE(ImportedDlls(StubBytes(), &dlls));
  for (const auto& dll : dlls) {
    std::string lower = dll;
    for (auto& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_NE("shell32.dll", lower);
  }
}

}  // namespace
}  // namespace e2e
