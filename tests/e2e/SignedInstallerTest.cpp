// An installer signed with Authenticode after it was built (the signature's
// certificate table goes after the archive) still runs: the stub finds its
// archive, extracts it and starts the package. The fixture SignedInstallerPrepare
// builds and signs the file on the Linux side.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "BuilderTree.h"
#include "tests/e2e/Bench.h"

namespace {

#define WIDEN2(s) L##s
#define WIDEN(s) WIDEN2(s)

std::wstring SignedDir() {
  std::wstring path = WIDEN(SIGNED_DIR);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return L"Z:" + path;
}

uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v;
  memcpy(&v, b.data() + at, 4);
  return v;
}

// Runs the installer bytes from a sandbox and checks that the package saw the
// whole payload and the temporary folder is gone.
void ExpectRunsItsPackage(const std::string& installerBytes) {
  e2e::Sandbox box;
  std::wstring installer = box.Work() + L"\\installer.exe";
  ASSERT_TRUE(e2e::WriteFileBytes(installer, installerBytes));
  e2e::Scenario scenario;
  scenario.arguments = L"/quiet";
  scenario.timeoutMs = 60000;
  std::wstring reportPath = box.Work() + L"\\report.txt";
  scenario.environment.push_back({L"BUILDER_PACKAGE_OUT", reportPath});
  e2e::RunRecord run = box.Run(installer, scenario);
  ASSERT_FALSE(run.timedOut) << e2e::ToUtf8(run.Describe());
  EXPECT_EQ(run.exitCode, 0u) << e2e::ToUtf8(run.Describe());
  EXPECT_TRUE(run.MessageBoxes().empty()) << e2e::ToUtf8(run.Describe());

  builder_e2e::PackageReport report;
  ASSERT_TRUE(builder_e2e::ReadReport(reportPath, &report)) << "the package did not run\n"
                                                            << e2e::ToUtf8(run.Describe());
  EXPECT_EQ(report.commandLine, L".\\package.exe --signed /quiet");
  ASSERT_EQ(report.items.size(), 3u);
  EXPECT_EQ(report.items[0].compare(0, 16, L"docs\\readme.txt|"), 0) << e2e::ToUtf8(report.items[0]);
  EXPECT_EQ(report.items[1].compare(0, 5, L"docs|"), 0) << e2e::ToUtf8(report.items[1]);
  EXPECT_EQ(report.items[2].compare(0, 12, L"package.exe|"), 0) << e2e::ToUtf8(report.items[2]);
  EXPECT_TRUE(run.leftovers.empty()) << e2e::ToUtf8(run.Describe());
}

TEST(SignedInstaller, KeepsTheArchiveAndRunsItsPackage) {
  std::string unsignedBytes, signedBytes;
  ASSERT_TRUE(e2e::ReadFileBytes(SignedDir() + L"\\installer-unsigned.exe", &unsignedBytes));
  ASSERT_TRUE(e2e::ReadFileBytes(SignedDir() + L"\\installer-signed.exe", &signedBytes));

  // The certificate table (data directory 4 of the PE32+ optional header) lies
  // after everything the builder wrote, and that is unchanged behind the headers.
  uint32_t pe = Le32(signedBytes, 0x3C);
  ASSERT_EQ(signedBytes.compare(pe, 4, std::string("PE\0\0", 4)), 0);
  size_t optional = pe + 24;
  ASSERT_EQ(uint8_t(signedBytes[optional]) | uint8_t(signedBytes[optional + 1]) << 8, 0x20B);
  uint32_t tableOffset = Le32(signedBytes, optional + 112 + 4 * 8);
  uint32_t tableSize = Le32(signedBytes, optional + 112 + 4 * 8 + 4);
  EXPECT_GT(tableSize, 0u);
  EXPECT_GE(tableOffset, unsignedBytes.size());
  EXPECT_EQ(tableOffset + uint64_t(tableSize), signedBytes.size());
  EXPECT_EQ(signedBytes.compare(4096, unsignedBytes.size() - 4096, unsignedBytes, 4096, std::string::npos), 0);

  ExpectRunsItsPackage(signedBytes);
}

// The branded installer (icon, version strings, execution level, signed with a
// .pfx by the Linux builder; the fixture checked it with wrestool and
// osslsigncode) still starts and runs its package, and Windows' own version
// API reads the new strings and numbers.
TEST(BrandedInstaller, RunsAndShowsItsVersionBlock) {
  std::wstring path = SignedDir() + L"\\installer-branded.exe";
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(size, 0u) << GetLastError();
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, &block[0]));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x20005u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x110003u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x20005u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  struct Expected {
    const wchar_t* key;
    const wchar_t* value;
  };
  for (const Expected& e : {Expected{L"CompanyName", L"Zeta Render Works"}, {L"ProductName", L"Zeta Node"},
                            {L"FileDescription", L"Zeta Node Setup"}, {L"OriginalFilename", L"zeta-setup.exe"},
                            {L"InternalName", L""}}) {
    wchar_t* text = nullptr;
    UINT length = 0;
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + e.key;
    ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length))
        << e2e::ToUtf8(e.key);
    EXPECT_EQ(std::wstring(text), e.value) << e2e::ToUtf8(e.key);
  }

  std::string bytes;
  ASSERT_TRUE(e2e::ReadFileBytes(path, &bytes));
  ExpectRunsItsPackage(bytes);
}

}  // namespace
