// The layout rules the builder enforces so that the stub reads back exactly the
// block and the archive it was given.
#include <gtest/gtest.h>

#include <cstdio>

#include "BuilderTestFiles.h"
#include "tools/builder/ConfigScan.h"
#include "tools/builder/InstallerLayout.h"
#include "tools/builder/ArchiveBuild.h"
#include "tools/builder/PayloadScan.h"

namespace {

using namespace builder;
using builder_test::MinimalPe;

const std::string kStart = kConfigStartMarker;
const std::string kEnd = kConfigEndMarker;

TEST(BuilderLayout, RefusesStubsTheScansWouldStopIn) {
  struct Case {
    const char* name;
    std::string stub;
    const char* reasonHas;  // nullptr: accepted
  };
  std::string pe = MinimalPe(4096);
  auto with = [&](const std::string& inside) { return std::string(pe).replace(2000, inside.size(), inside); };
  const Case cases[] = {
      {"plain PE", pe, nullptr},
      {"not an executable", std::string(4096, 'x'), "no MZ header"},
      {"MZ without PE header", std::string("MZ") + std::string(4094, '\0'), "no PE header"},
      {"start marker inside", with(kStart), "config start marker"},
      {"end marker inside", with(kEnd), "config end marker"},
      {"7z signature inside", with(kArchiveSignature), "7z signature"},
  };
  for (const Case& c : cases) {
    std::string why = CheckStubImage(c.stub);
    if (!c.reasonHas)
      EXPECT_EQ(why, "") << c.name;
    else
      EXPECT_NE(why.find(c.reasonHas), std::string::npos) << c.name << ": " << why;
  }
}

TEST(BuilderLayout, RefusesConfigTextsTheStubWouldReadDifferently) {
  struct Case {
    const char* name;
    std::string text;
    const char* reasonHas;
  };
  const Case cases[] = {
      {"ordinary text", "Title=\"a\"\n", nullptr},
      {"empty text", "", nullptr},
      {"tail resembling the end marker", "Title=\"a\" ;!@InstallEnd@", nullptr},
      {"zero byte", std::string("Title=\"a\0b\"", 11), "zero byte at offset 8"},
      {"end marker in a value", "Title=\"" + kEnd + "\"", "end marker"},
      {"7z signature in a comment", ";" + kArchiveSignature + "\nTitle=\"a\"", "7z signature"},
  };
  for (const Case& c : cases) {
    std::string why = CheckConfigBytes(c.text);
    if (!c.reasonHas)
      EXPECT_EQ(why, "") << c.name;
    else
      EXPECT_NE(why.find(c.reasonHas), std::string::npos) << c.name << ": " << why;
  }
}

TEST(BuilderLayout, KeepsTheBlockAndTheArchiveWithinTheStubsSearchLimits) {
  const std::string archiveHead = kArchiveSignature + std::string(26, '\0');
  std::string block = MakeConfigBlock("Title=\"a\"");
  // The block may end exactly at the first MiB, not one byte later.
  std::string stubAtLimit = MinimalPe(kConfigScanLimit - block.size());
  EXPECT_EQ(CheckLayout(stubAtLimit, block, archiveHead, 32), "");
  std::string over = CheckLayout(stubAtLimit + "x", block, archiveHead, 32);
  EXPECT_NE(over.find("past the first 1,048,576 bytes"), std::string::npos) << over;
  // Without a block the stub's size only has to leave the archive within 8 MiB.
  EXPECT_EQ(CheckLayout(MinimalPe(kArchiveSearchLimit - 1), "", archiveHead, 32), "");
  std::string far = CheckLayout(MinimalPe(kArchiveSearchLimit), "", archiveHead, 32);
  EXPECT_NE(far.find("past the first 8 MiB"), std::string::npos) << far;
  // Windows runs no image of 4 GiB or more.
  std::string stub = MinimalPe(4096);
  EXPECT_EQ(CheckLayout(stub, block, archiveHead, kMaxInstallerSize - stub.size() - block.size()), "");
  std::string huge = CheckLayout(stub, block, archiveHead, kMaxInstallerSize - stub.size() - block.size() + 1);
  EXPECT_NE(huge.find("4 GiB"), std::string::npos) << huge;
}

TEST(BuilderLayout, RefusesAnArchiveWhoseBytesTheStubWouldTakeForABlock) {
  // A stored file may carry the start marker as plain bytes; without a block of
  // its own, the stub's scan would reach it within the first MiB.
  std::string archive = kArchiveSignature + std::string(5000, 'a') + kStart + "x" + kEnd;
  std::string why = CheckLayout(MinimalPe(4096), "", archive, archive.size());
  EXPECT_NE(why.find("config start marker at offset 9102"), std::string::npos) << why;
  // With a block of its own the scan ends at that block.
  EXPECT_EQ(CheckLayout(MinimalPe(4096), MakeConfigBlock(""), archive, archive.size()), "");
  // Beyond the scan it does not matter.
  std::string late = kArchiveSignature + std::string(kConfigScanLimit + 8192, 'a') + kStart;
  EXPECT_EQ(CheckLayout(MinimalPe(4096), "", late, late.size()), "");
}

// The builder's own reading of a block (for listing) follows the stub's scan.
TEST(BuilderLayout, ScansForTheBlockAsTheStubDoes) {
  struct Case {
    const char* name;
    std::string file;
    ConfigScanResult result;
    std::string text;
  };
  std::string stub = MinimalPe(5000);
  std::string archive = kArchiveSignature + std::string("\x00\x04", 2) + std::string(100, '\0');
  const Case cases[] = {
      {"no block", stub + archive, ConfigScanResult::NoBlock, ""},
      {"empty block", stub + kStart + kEnd + archive, ConfigScanResult::NoBlock, ""},
      {"block across a buffer edge", MinimalPe(4090) + kStart + "Title=\"a\"" + kEnd + archive,
       ConfigScanResult::Block, "Title=\"a\""},
      {"second start marker is text", stub + kStart + "A" + kStart + kEnd, ConfigScanResult::Block, "A" + kStart},
      {"end marker missing before the archive", stub + kStart + "Title=\"a\"" + archive,
       ConfigScanResult::Unreadable, ""},
      {"block ending at the first MiB", MinimalPe(kConfigScanLimit - 42) + kStart + "Title=\"a\"" + kEnd + archive,
       ConfigScanResult::Block, "Title=\"a\""},
      {"block starting after the scan", MinimalPe(2000000) + kStart + "Title=\"a\"" + kEnd,
       ConfigScanResult::NoBlock, ""},
  };
  builder_test::ScratchFolder scratch;
  for (const Case& c : cases) {
    builder_test::WriteFile(scratch / "f", c.file);
    FILE* f = fopen((scratch / "f").string().c_str(), "rb");
    ASSERT_TRUE(f);
    std::string text;
    EXPECT_EQ(ScanConfigBlock(f, &text), c.result) << c.name;
    if (c.result == ConfigScanResult::Block) {
      EXPECT_EQ(text, c.text) << c.name;
    }
    fclose(f);
  }
}

}  // namespace

namespace {

TEST(BuilderPayload, PutsOnlyX86CodeBehindTheBcjFilter) {
  struct Case {
    const char* name;
    std::string content;
    bool code;
  };
  const Case cases[] = {
      {"node.exe", builder_test::MinimalPe(512, 0x8664), true},
      {"legacy.DLL", builder_test::MinimalPe(512, 0x014C), true},
      {"driver.sys", builder_test::MinimalPe(512, 0x8664), true},
      {"arm64.exe", builder_test::MinimalPe(512, 0xAA64), false},
      {"notes.exe", "just text, no header at all", false},
      {"image.bin", builder_test::MinimalPe(512, 0x8664), false},
  };
  builder_test::ScratchFolder scratch;
  for (const Case& c : cases) {
    builder_test::WriteFile(scratch / c.name, c.content);
    EXPECT_EQ(builder::IsX86Executable(scratch / c.name), c.code) << c.name;
  }
  // Three code files share one BCJ unit; the rest share one plain unit.
  std::vector<builder::PayloadItem> items;
  std::string error;
  ASSERT_TRUE(builder::ScanPayload(scratch.Path(), &items, &error)) << error;
  builder::ArchiveSummary summary;
  ASSERT_TRUE(builder::WritePayloadArchive(items, scratch.Path().parent_path() / (scratch.Path().filename().string() + ".7z"),
                                           builder::CompressionSettings(), &error, &summary)) << error;
  std::filesystem::remove(scratch.Path().parent_path() / (scratch.Path().filename().string() + ".7z"));
  EXPECT_EQ(summary.files, 6u);
  EXPECT_EQ(summary.codeFiles, 3u);
  EXPECT_EQ(summary.compressionUnits, 2u);
  EXPECT_EQ(summary.bcjUnits, 1u);
}

}  // namespace

#ifndef _WIN32
namespace {

// Linux names Windows cannot hold are refused before anything is written.
TEST(BuilderPayload, RefusesNamesWindowsCannotCreate) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    const char* errorHas;
  };
  const Case cases[] = {
      {"backslash, read as a separator", {"sub/a\\b.txt"}, "sub/a\\b.txt holds the character \\"},
      {"colon", {"a:stream"}, "holds the character :"},
      {"trailing dot", {"notes."}, "ends in a dot"},
      {"device name", {"docs/nul.txt"}, "Windows device"},
      {"case twins", {"Readme.txt", "README.TXT"}, "differ only in letter case"},
      {"non-ASCII case twins", {"docs/\xC3\x84rger.txt", "docs/\xC3\xA4rger.txt"},
       "docs/\xC3\x84rger.txt and docs/\xC3\xA4rger.txt differ only in letter case"},
      {"Greek case twins", {"\xCE\xA3\xCE\xBF.txt", "\xCF\x83\xCE\xBF.txt"}, "differ only in letter case"},
      {"Cyrillic case twins", {"\xD0\x96.txt", "\xD0\xB6.txt"}, "differ only in letter case"},
      {"console input device", {"CONIN$"}, "CONIN$ is the name of a Windows device"},
      {"console output device with extension", {"bin/conout$.log"}, "Windows device"},
      {"device with a superscript digit", {"COM\xC2\xB9.txt"}, "Windows device"},
      {"not UTF-8", {"a\xFF.txt"}, "is not valid UTF-8"},
      // Simple case mapping: sharp s has no one-letter upper case, so these are two names.
      {"sharp s and double s", {"stra\xC3\x9F" "e.txt", "STRASSE.TXT"}, nullptr},
      {"names the stub accepts", {"COM10", "console.txt", "nul_"}, nullptr},
      {"ordinary names", {"a b/c.d.txt", "con-notes.txt", "Readme.txt"}, nullptr},
  };
  for (const Case& c : cases) {
    builder_test::ScratchFolder scratch;
    for (const std::string& file : c.files) builder_test::WriteFile(scratch / file, "x");
    std::vector<builder::PayloadItem> items;
    std::string error;
    bool ok = builder::ScanPayload(scratch.Path(), &items, &error);
    EXPECT_EQ(ok, c.errorHas == nullptr) << c.name << ": " << error;
    if (c.errorHas) {
      EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.name << ": " << error;
    }
  }
}

}  // namespace
#endif

#ifdef _WIN32
#include <windows.h>
#endif
#include "tools/builder/NameFold.h"

namespace {

// One unit to one unit, as Windows upper-cases names: letters with a one-letter
// upper case that lower-cases back to them map to it; the rest (sharp s,
// ligatures, final sigma, micro sign, dotless i, surrogates) stay.
TEST(BuilderNameFold, UpperCasesEachUnitBySimpleMapping) {
  struct Case {
    char16_t unit, upper;
  };
  const Case cases[] = {
      {u'a', u'A'},           {u'\u00E4', u'\u00C4'}, {u'\u00C4', u'\u00C4'}, {u'\u00FF', u'\u0178'},
      {u'\u03C3', u'\u03A3'}, {u'\u03C2', u'\u03C2'}, {u'\u0436', u'\u0416'}, {u'\u01C6', u'\u01C4'},
      {u'\u1FB3', u'\u1FBC'}, {u'\u00DF', u'\u00DF'}, {u'\uFB01', u'\uFB01'}, {char16_t(0xD83D), char16_t(0xD83D)},
      {u'1', u'1'},           {u'\u00B5', u'\u00B5'}, {u'\u0131', u'\u0131'},
  };
  for (const Case& c : cases) EXPECT_EQ(int(builder::UpperCaseUnit(c.unit)), int(c.upper)) << std::hex << int(c.unit);
  EXPECT_EQ(builder::FoldFileName(u"\u00C4rger.txt"), builder::FoldFileName(u"\u00E4RGER.TXT"));
}

#ifdef _WIN32
// The system's own upper-casing of single units (what its file-name comparison
// uses) agrees with the table for every unit.
TEST(BuilderNameFold, AgreesWithTheSystemForEveryUnit) {
  using Upcase = WCHAR(WINAPI*)(WCHAR);
  auto upcase = reinterpret_cast<Upcase>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlUpcaseUnicodeChar")));
  ASSERT_NE(upcase, nullptr);
  std::string differences;
  int count = 0;
  for (uint32_t unit = 0; unit < 0x10000; ++unit) {
    char16_t ours = builder::UpperCaseUnit(char16_t(unit));
    char16_t system = char16_t(upcase(WCHAR(unit)));
    if (ours != system && ++count <= 40) {
      char line[48];
      snprintf(line, sizeof line, " %04X:%04X/%04X", unsigned(unit), unsigned(ours), unsigned(system));
      differences += line;
    }
  }
  EXPECT_EQ(count, 0) << "unit:ours/system" << differences;
}
#endif

}  // namespace
