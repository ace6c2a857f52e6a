// Installers made by the builder (the Windows build of it), run under Wine: the
// package started from the archive finds the payload's tree as it was, content,
// attributes and times included, and receives the switches.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BuilderTree.h"
#include "tests/e2e/Bench.h"
#include "tools/builder/story/Builder.h"

namespace {

std::wstring FromBuildPath(std::wstring path) {
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return !path.empty() && path[0] == L'\\' ? L"Z:" + path : path;
}

#define WIDEN2(s) L##s
#define WIDEN(s) WIDEN2(s)

std::wstring PackagePath() { return FromBuildPath(WIDEN(BUILDER_PACKAGE_PATH)); }

void SetModified(const std::wstring& path, uint64_t filetime) {
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << e2e::ToUtf8(path);
  FILETIME ft{DWORD(filetime), DWORD(filetime >> 32)};
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
  CloseHandle(h);
}

// A payload with what tends to go wrong: nesting, a non-ASCII name, empty
// files and folders, attributes, old times, data large enough to span several
// LZMA2 chunks, and x86 code (the package itself) that goes through BCJ.
void MakePayload(const std::wstring& root) {
  for (const wchar_t* folder : {L"", L"\\docs", L"\\data", L"\\data\\deep", L"\\data\\deep\\er", L"\\empty folder",
                              L"\\docs\\empty inner"})
    CreateDirectoryW((root + folder).c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(PackagePath().c_str(), (root + L"\\package.exe").c_str(), FALSE)) << e2e::ToUtf8(PackagePath());
  ASSERT_TRUE(e2e::WriteFileBytes(root + L"\\docs\\\u00DCn\u00EFcode \u2713 notes.txt", "Gr\xC3\xBC\xC3\x9F" "e\r\n"));
  ASSERT_TRUE(e2e::WriteFileBytes(root + L"\\docs\\empty.txt", ""));
  std::string blob;
  uint32_t seed = 12345;
  for (int i = 0; i < 1500000; ++i) {
    seed = seed * 1103515245 + 12345;
    blob += i < 700000 ? char(seed >> 24) : char("render node "[i % 12]);
  }
  ASSERT_TRUE(e2e::WriteFileBytes(root + L"\\data\\deep\\er\\blob.bin", blob));
  ASSERT_TRUE(e2e::WriteFileBytes(root + L"\\data\\readonly.txt", "keep me"));
  ASSERT_TRUE(e2e::WriteFileBytes(root + L"\\data\\hidden.ini", "[node]\r\nport=7070\r\n"));
  const uint64_t year2001 = 126260352000000000ull;  // 2001-02-03
  SetModified(root + L"\\data\\deep\\er\\blob.bin", year2001);
  SetModified(root + L"\\data\\readonly.txt", year2001 + 10000000);
  SetFileAttributesW((root + L"\\data\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW((root + L"\\data\\hidden.ini").c_str(), FILE_ATTRIBUTE_HIDDEN);
  // Folders last: writing into a folder moves its time.
  for (const wchar_t* folder : {L"\\data\\deep\\er", L"\\data\\deep", L"\\data", L"\\docs\\empty inner", L"\\docs",
                                L"\\empty folder"})
    SetModified(root + folder, year2001 + 20000000);
}

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(BuilderRoundTrip, PackageFindsThePayloadTreeAndTheSwitches) {
  struct Case {
    const char* name;
    std::string config;
    std::wstring arguments;
    std::wstring commandLineEnd;  // what the package's command line must end with
    uint64_t blockSize;           // the builder's solid block size
    bool startsWithTempFolder = false;
  };
  const Case cases[] = {
      {"process way", "Title=\"Round trip\"\nRunProgram=\"package.exe --via-run\"\n", L"-y /S --flag",
       L".\\package.exe --via-run /S --flag", builder::kDefaultBlockSize},
      {"shell way", "ExecuteFile=\"package.exe\"\nExecuteParameters=\"--via-shell\"\n", L"/S",
       L" --via-shell /S", builder::kDefaultBlockSize},
      // The smallest blocks: the small files share one, the blob and the
      // package have one each, compressed on two threads.
      {"several blocks", "RunProgram=\"package.exe --blocks\"\n", L"", L".\\package.exe --blocks",
       builder::kMinBlockSize},
      // The form the builder asks for when RunProgram starts with %%T.
      {"temporary folder way", "Directory=\"\"\nRunProgram=\"%%T\\\\package.exe --via-temp\"\n", L"-y /S",
       L"\\package.exe --via-temp /S", builder::kDefaultBlockSize, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Sandbox box;
    const std::wstring payload = box.Work() + L"\\payload";
    MakePayload(payload);
    std::vector<std::wstring> expected = builder_e2e::ListTree(payload);
    ASSERT_EQ(expected.size(), 12u);

    ASSERT_TRUE(e2e::WriteFileBytes(box.Work() + L"\\config.txt", c.config));
    builder::BuildOptions options;
    options.stub = e2e::StubPath();
    options.payload = payload;
    options.config = box.Work() + L"\\config.txt";
    options.out = box.Work() + L"\\installer.exe";
    options.compression.blockSize = c.blockSize;
    options.compression.threads = 2;
    builder::Diagnostics diagnostics(options.strict);
    builder::BuildReport built;
    ASSERT_TRUE(builder::BuildInstaller(options, &diagnostics, &built)) << diagnostics.FirstError();
    // Three units either way: with the default blocks the plain one in two
    // 1 MiB segments (its few files are written faster than one thread
    // decodes the 1.5 MB blob) and the package's; with the smallest, the small
    // files, the blob and the package a block each.
    EXPECT_EQ(built.archive.compressionUnits, 3u);
    EXPECT_TRUE(diagnostics.Warnings().empty()) << diagnostics.Warnings()[0];

    e2e::Scenario scenario;
    scenario.arguments = c.arguments;
    scenario.timeoutMs = 60000;
    const std::wstring reportPath = box.Work() + L"\\report.txt";
    scenario.environment.push_back({L"BUILDER_PACKAGE_OUT", reportPath});
    e2e::RunRecord run = box.Run(options.out.wstring(), scenario);
    ASSERT_FALSE(run.timedOut) << e2e::ToUtf8(run.Describe());
    EXPECT_EQ(run.exitCode, 0u) << e2e::ToUtf8(run.Describe());
    EXPECT_TRUE(run.MessageBoxes().empty()) << e2e::ToUtf8(run.Describe());

    builder_e2e::PackageReport report;
    ASSERT_TRUE(builder_e2e::ReadReport(reportPath, &report)) << "the package did not run\n" << e2e::ToUtf8(run.Describe());
    EXPECT_TRUE(EndsWith(report.commandLine, c.commandLineEnd)) << e2e::ToUtf8(report.commandLine);
    if (c.startsWithTempFolder)
      EXPECT_EQ(report.commandLine.find(report.currentFolder), 0u) << e2e::ToUtf8(report.commandLine);
    size_t slash = report.currentFolder.rfind(L'\\');
    EXPECT_TRUE(e2e::IsStubTempFolderName(report.currentFolder.substr(slash + 1))) << e2e::ToUtf8(report.currentFolder);
    EXPECT_EQ(report.items, expected);
    EXPECT_EQ(run.TempFoldersSeen().size(), 1u);
    EXPECT_TRUE(run.leftovers.empty()) << e2e::ToUtf8(run.Describe());
  }
}

}  // namespace
