// --report: one JSON object a release script can read, with the installer's
// digest as an independent SHA-256 sees it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/tools/builder/BuildFixture.h"
#include "tools/builder/story/Builder.h"

namespace {

using builder_test::BuilderBuild;
using builder_test::ReadFile;
using builder_test::WriteFile;

#ifndef _WIN32
TEST_F(BuilderBuild, ReportDescribesTheBuildForScripts) {
  options_.report = scratch_ / "report.json";
  options_.compression.threads = 2;
  options_.compression.level = 3;
  options_.compression.segmentSize = 4 << 20;
  options_.branding.versionInfo = {{"ProductName", "Korvane \"Node\""}};
  std::string error;
  std::vector<std::string> notes;
  builder::BuildReport report;
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes, &report)) << error;
  WriteFile(scratch_ / "check.py", R"(import hashlib, json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
installer = open(sys.argv[2], "rb").read()
assert d["sha256"] == hashlib.sha256(installer).hexdigest(), d["sha256"]
assert d["installer"] == sys.argv[2] and d["sizes"]["installer"] == len(installer), d
assert d["inputs"]["payload"].endswith("payload") and d["inputs"]["config"].endswith("setup.txt"), d["inputs"]
o = d["options"]
assert o["level"] == 3 and o["threadsAsked"] == 2 and 1 <= o["threads"] <= 2, o
assert o["blockSize"] == 128 << 20 and o["segmentSize"] == 4 << 20, o
assert o["versionInfo"] == {"ProductName": "Korvane \"Node\""}, o
assert [b["block"] for b in d["blocks"]] == [1, 2], d["blocks"]
assert sorted(b["method"] for b in d["blocks"]) == ["BCJ + LZMA2", "LZMA2"], d["blocks"]
assert sum(b["unpackedSize"] for b in d["blocks"]) == d["sizes"]["dataBytes"] == 8037, d
assert d["sizes"]["files"] == 4 and d["sizes"]["x86Files"] == 1, d["sizes"]
assert d["sizes"]["compressionUnits"] == 2, d["sizes"]
assert d["times"]["totalSeconds"] >= d["times"]["compressSeconds"] > 0, d["times"]
assert d["signature"] == {"state": "unsigned", "tool": None}, d["signature"]
)");
  std::string check = "python3 " + (scratch_ / "check.py").string() + " " + options_.report.string() + " " +
                      options_.out.string() + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(check.c_str(), "r"), pclose);
  std::string said;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) said.append(buffer, n);
  EXPECT_EQ(pclose(pipe.release()), 0) << said << "\n" << ReadFile(options_.report);
}
#endif

// A report that would replace the installer or an input, or that cannot be
// written where it is named, fails the build before anything is compressed:
// the payload here does not exist, so an error about it would mean the check
// came too late, and every input stays as it was. Before, --report x.exe with
// --out x.exe left x.exe as the JSON (likewise over the config or the stub),
// exit 0, and an unwritable report was found only after compressing.
TEST_F(BuilderBuild, AReportThatWouldReplaceAFileOrCannotBeWrittenIsRefusedFirst) {
  namespace fs = std::filesystem;
  const fs::path dir = scratch_.Path();
  WriteFile(dir / "files.txt", "readme.txt\n");
  struct Case {
    const char* name;
    std::function<void(builder::BuildOptions&)> change;
    const char* errorHas;
  };
  const Case cases[] = {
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
         o.report = dir / "files.txt";
       }, "is the file list"},
      {"report is a folder", [&](builder::BuildOptions& o) { o.report = dir / "out"; }, "is a folder"},
      {"report folder missing", [&](builder::BuildOptions& o) { o.report = dir / "no such folder/report.json"; },
       "the report's folder"},
#ifndef _WIN32
      {"report folder not writable", [&](builder::BuildOptions& o) { o.report = "/proc/report.json"; },
       "cannot write the report /proc/report.json"},
#endif
  };
  const std::string stub = ReadFile(options_.stub), config = ReadFile(options_.config);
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
    std::error_code ec;
    fs::remove(dir / "out/linked.exe", ec);
    std::vector<std::string> left = OutputFolder();
    EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"installer.exe"}) << left.size();
    if (!left.empty()) {
      EXPECT_EQ(ReadFile(options.out), "older installer");
    }
    fs::remove(options.out, ec);
  }
}

}  // namespace
