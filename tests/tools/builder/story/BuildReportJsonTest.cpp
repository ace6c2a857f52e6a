// --report: one JSON object a release script can read, with the installer's
// digest as an independent SHA-256 sees it.
#include <gtest/gtest.h>

#include <cstdio>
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
// Builds an installer with a report, then lets a Python script parse the JSON and recompute the
// digest with hashlib, so neither check relies on the builder's own code.
TEST_F(BuilderBuild, ReportDescribesTheBuildForScripts) {
  options_.report = scratch_ / "report.json";
  // The report keeps the request apart from the outcome: threadsAsked must be 2, while threads may
  // be 1 or 2.
  options_.compression.threads = 2;
  options_.compression.level = 3;
  options_.compression.segmentSize = 4 << 20;
  // The embedded quotes make the report escape a value; Python must read back exactly the same
  // text.
  options_.branding.versionInfo = {{"ProductName", "Korvane \"Node\""}};
  std::string error;
  std::vector<std::string> notes;
  builder::BuildReport report;
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes, &report)) << error;
  // The raw literal ends at the first closing parenthesis followed by a double quote, so the
  // script must not contain that pair.
  WriteFile(scratch_ / "check.py", R"(import hashlib, json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
installer = open(sys.argv[2], "rb").read()
assert d["sha256"] == hashlib.sha256(installer).hexdigest(), d["sha256"]
assert d["installer"] == sys.argv[2] and d["sizes"]["installer"] == len(installer), d
assert d["inputs"]["payload"].endswith("payload") and d["inputs"]["config"].endswith("setup.txt"), d["inputs"]
o = d["options"]
assert o["level"] == 3 and o["threadsAsked"] == 2 and 1 <= o["threads"] <= 2, o
assert o["blockSize"] == 4 << 30 and o["segmentSize"] == 4 << 20 and o["optimize"] is None, o
assert o["versionInfo"] == {"ProductName": "Korvane \"Node\""}, o
assert [b["block"] for b in d["blocks"]] == [1, 2], d["blocks"]
assert sorted(b["method"] for b in d["blocks"]) == ["BCJ + LZMA2", "LZMA2"], d["blocks"]
assert sum(b["unpackedSize"] for b in d["blocks"]) == d["sizes"]["dataBytes"] == 8037, d
assert d["sizes"]["files"] == 4 and d["sizes"]["x86Files"] == 1, d["sizes"]
assert d["sizes"]["compressionUnits"] == 2, d["sizes"]
assert d["times"]["totalSeconds"] >= d["times"]["compressSeconds"] > 0, d["times"]
assert d["signature"] == {"state": "unsigned", "tool": None}, d["signature"]
)");
  // Python prints assertion failures to stderr; 2>&1 sends them down the pipe that popen reads.
  std::string check = "python3 " + (scratch_ / "check.py").string() + " " + options_.report.string() + " " +
                      options_.out.string() + " 2>&1";
  // The deleter closes the pipe if the test leaves early.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(check.c_str(), "r"), pclose);
  std::string said;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) said.append(buffer, n);
  // release() gives up ownership, so pclose runs once and its exit status can be checked; a failed
  // assert makes it nonzero.
  EXPECT_EQ(pclose(pipe.release()), 0) << said << "\n" << ReadFile(options_.report);
}
#endif

}  // namespace
