// The payload scan refuses names Windows cannot create before anything is written.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tools/builder/payload/PayloadScan.h"

namespace {

#ifndef _WIN32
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
    builder::Diagnostics d;
    bool ok = builder::ScanPayload(scratch.Path(), &items, &d);
    const std::string& error = d.FirstError();
    EXPECT_EQ(ok, c.errorHas == nullptr) << c.name << ": " << error;
    if (c.errorHas) {
      EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.name << ": " << error;
    }
  }
}
#endif

#ifdef _WIN32
// A code file that another program holds open for deleting (sharing all) is
// still read for its machine, as every input is: opened with delete sharing.
// Before, it was opened without it, the open failed and the file went into the
// archive without the filter for x86 code.
TEST(BuilderPayload, CodeFilesAreReadBesideAHandleThatMayDeleteThem) {
  builder_test::ScratchFolder scratch;
  const std::filesystem::path exe = scratch / "tool.exe";
  builder_test::WriteFile(exe, builder_test::MinimalPe(4096));
  HANDLE holder = CreateFileW(exe.c_str(), DELETE | GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(builder::IsX86Executable(exe));
  CloseHandle(holder);
}
#endif

}  // namespace
