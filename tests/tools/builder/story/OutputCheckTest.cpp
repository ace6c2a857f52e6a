// The output is checked before any work, and a read-only one is replaced only
// when forced.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "tests/tools/builder/BuildFixture.h"
#include "tools/builder/story/Builder.h"
#include "tools/builder/story/OutputCheck.h"

namespace {

namespace fs = std::filesystem;
using builder_test::BuilderBuild;
using builder_test::ReadFile;
using builder_test::WriteFile;

// Everything about the output that can fail is found before the payload is
// even scanned: the payload here does not exist, so an error about it would
// mean the output check came too late.
TEST_F(BuilderBuild, ChecksTheOutputBeforeAnyWork) {
  struct Case {
    const char* name;
    std::function<void(builder::BuildOptions&)> change;
    const char* errorHas;
  };
  const fs::path dir = scratch_.Path();
  const std::string stub = ReadFile(options_.stub);
  const Case cases[] = {
      {"output is a folder", [&](builder::BuildOptions& o) { o.out = dir / "out"; }, "is a folder"},
      {"output folder missing", [&](builder::BuildOptions& o) { o.out = dir / "none/installer.exe"; },
       "the output folder"},
      {"output is the stub", [&](builder::BuildOptions& o) { o.out = o.stub; }, "is the stub"},
      {"output is the stub by another path", [&](builder::BuildOptions& o) { o.out = dir / "out/../stub.exe"; },
       "is the stub"},
      {"output is a hard link to the stub",
       [&](builder::BuildOptions& o) {
         fs::create_hard_link(o.stub, dir / "out/linked.exe");
         o.out = dir / "out/linked.exe";
       },
       "is the stub"},
      {"output is the config", [&](builder::BuildOptions& o) { o.out = o.config; }, "is the config text"},
      {"output is the file list", [&](builder::BuildOptions& o) {
         o.choice.fileList = dir / "files.txt";
         o.out = o.choice.fileList;
       }, "is the file list"},
#ifndef _WIN32
      // Not writable even for root.
      {"output folder not writable", [&](builder::BuildOptions& o) { o.out = "/proc/installer.exe"; },
       "cannot create"},
#endif
      // The report (--report) is checked with the output, and its temporary
      // file made before the work. Before, --report x.exe with --out x.exe left
      // x.exe as the JSON (likewise over the config or the stub), exit 0, and
      // an unwritable report was found only after compressing.
      {"report is the installer", [&](builder::BuildOptions& o) { o.report = o.out; }, "is the installer (--out)"},
      {"report is the installer by another path",
       [&](builder::BuildOptions& o) { o.report = dir / "out/../out/installer.exe"; }, "is the installer (--out)"},
      {"report is the existing installer", [&](builder::BuildOptions& o) {
         WriteFile(o.out, "older installer");
         o.report = o.out;
       }, "is the installer (--out)"},
      {"report is the config", [&](builder::BuildOptions& o) { o.report = o.config; }, "is the config text"},
      {"report is the stub", [&](builder::BuildOptions& o) { o.report = dir / "out/../stub.exe"; }, "is the stub"},
      {"report is a hard link to the stub", [&](builder::BuildOptions& o) {
         fs::create_hard_link(o.stub, dir / "out/linked.exe");
         o.report = dir / "out/linked.exe";
       }, "is the stub"},
      {"report is the file list", [&](builder::BuildOptions& o) {
         o.choice.fileList = dir / "files.txt";
         o.report = o.choice.fileList;
       }, "is the file list"},
      {"report is a folder", [&](builder::BuildOptions& o) { o.report = dir / "out"; }, "is a folder"},
      {"report folder missing", [&](builder::BuildOptions& o) { o.report = dir / "no such folder/report.json"; },
       "the report's folder"},
#ifndef _WIN32
      {"report folder not writable", [&](builder::BuildOptions& o) { o.report = "/proc/report.json"; },
       "cannot write the report \"/proc/report.json\""},
#endif
  };
  const std::string config = ReadFile(options_.config);
  WriteFile(dir / "files.txt", "readme.txt\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    builder::BuildOptions options = options_;
    options.payload = dir / "nowhere";
    c.change(options);
    std::string error;
    std::vector<std::string> notes;
    EXPECT_FALSE(builder_test::BuildInstaller(options, &error, &notes));
    EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
    EXPECT_EQ(ReadFile(options_.stub), stub);
    EXPECT_EQ(ReadFile(options_.config), config);
    EXPECT_EQ(ReadFile(dir / "files.txt"), "readme.txt\n");
    for (const std::string& name : OutputFolder()) {
      if (name == "installer.exe") {
        EXPECT_EQ(ReadFile(options.out), "older installer");
      } else {
        EXPECT_EQ(name, "linked.exe");
      }
    }
    std::error_code ec;
    fs::remove(dir / "out/linked.exe", ec);
    fs::remove(options_.out, ec);
  }
}

TEST_F(BuilderBuild, ReplacesAReadOnlyOutputOnlyWhenForced) {
  WriteFile(options_.out, "previous installer");
  fs::permissions(options_.out, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::string error;
  std::vector<std::string> notes;
  EXPECT_FALSE(builder_test::BuildInstaller(options_, &error, &notes));
  EXPECT_NE(error.find("is read-only; --force replaces it"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(options_.out), "previous installer");
  options_.force = true;
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes)) << error;
  std::string stub = ReadFile(options_.stub);
  EXPECT_EQ(ReadFile(options_.out).substr(0, stub.size()), stub);
  EXPECT_EQ(OutputFolder(), std::vector<std::string>{"installer.exe"});
}

// An output named like the payload folder given with a trailing separator (a
// folder not made yet) lies inside it. Before, the check stepped past the end
// of the output's path there (the library's checked iterators stop the build).
TEST_F(BuilderBuild, AnOutputEqualToThePayloadWithATrailingSeparatorIsInside) {
  options_.payload = fs::path(scratch_.Path().string() + "/later/");
  options_.out = scratch_ / "later";
  std::string error;
  std::vector<std::string> notes;
  EXPECT_FALSE(builder_test::BuildInstaller(options_, &error, &notes));
  EXPECT_NE(error.find("lies inside the payload folder"), std::string::npos) << error;
}

#ifdef _WIN32
// --force clears the read-only flag only for the rename; when the rename fails
// (here the old installer is held open without delete sharing) the old file
// keeps its flag, as a failed build promises to leave it as it was.
TEST_F(BuilderBuild, AFailedReplaceLeavesTheReadOnlyOutputAsItWas) {
  WriteFile(options_.out, "previous installer");
  ASSERT_TRUE(SetFileAttributesW(options_.out.c_str(), FILE_ATTRIBUTE_READONLY));
  HANDLE held = CreateFileW(options_.out.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  options_.force = true;
  std::string error;
  std::vector<std::string> notes;
  EXPECT_FALSE(builder_test::BuildInstaller(options_, &error, &notes));
  CloseHandle(held);
  DWORD attributes = GetFileAttributesW(options_.out.c_str());
  EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY) << error;
  EXPECT_EQ(ReadFile(options_.out), "previous installer");
  SetFileAttributesW(options_.out.c_str(), FILE_ATTRIBUTE_NORMAL);
}
#endif

}  // namespace
