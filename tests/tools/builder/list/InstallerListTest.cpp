// `list`: the config as the stub reads it, the blocks and items of the archive,
// as text and as JSON, and its failures on damaged installers.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/tools/builder/BuildFixture.h"
#include "tools/builder/story/Builder.h"
#include "tools/builder/format/InstallerLayout.h"
#include "tools/builder/support/Text.h"

namespace {

namespace fs = std::filesystem;
using builder_test::BuilderBuild;
using builder_test::ReadFile;
using builder_test::WriteFile;

TEST_F(BuilderBuild, ListsTheConfigAndTheItemsAsTheStubWillSeeThem) {
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes)) << error;
  std::string listing = List(options_.out, &error);
  ASSERT_FALSE(listing.empty()) << error;
  for (const char* expected : {"config: 2 pairs", "Title=\"Korvane\"", "opens through the shell: \"readme.txt\"",
                               "readme.txt", "bin/node.exe", "bin/notes.exe", "bin/empty.dat", "cache/empty",
                               "archive: at offset"}) {
    EXPECT_NE(listing.find(expected), std::string::npos) << expected << " missing from\n" << listing;
  }
  EXPECT_NE(listing.find("file             20  00000020"), std::string::npos) << listing;
  EXPECT_NE(listing.find("folder            0  00000010"), std::string::npos) << listing;
}

// Blocks of 64 KiB over files of 40 KiB: a second part never fits beside the
// first, the small files fill in where they fit, and the executable goes
// through BCJ in a block of its own. Each block's dictionary is the smallest
// that holds it. The installer's bytes do not depend on the threads.
TEST_F(BuilderBuild, BlocksAreTheSameWhateverTheThreadsAndTheListingShowsThem) {
  std::string text;
  for (int i = 0; text.size() < (40 << 10); ++i) text += "render node " + std::to_string(i * 7919 % 1000) + "\n";
  for (int i = 0; i < 5; ++i) WriteFile(scratch_ / ("payload/data/part" + std::to_string(i) + ".txt"), text + char('a' + i));
  options_.compression.blockSize = 64 << 10;
  std::string first;
  for (unsigned threads : {1u, 2u, 4u}) {
    options_.compression.threads = threads;
    std::string error;
    std::vector<std::string> notes;
    builder::BuildReport report;
    ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes, &report)) << error;
    EXPECT_EQ(report.archive.compressionUnits, 6u);
    std::string file = ReadFile(options_.out);
    if (first.empty()) first = file;
    EXPECT_TRUE(file == first) << threads << " threads give other bytes";
    EXPECT_EQ(OutputFolder(), std::vector<std::string>{"installer.exe"});
  }
  std::string error;
  std::string listing = List(options_.out, &error);
  ASSERT_FALSE(listing.empty()) << error;
  for (const char* expected :
       {"blocks: 6\n", "  block   files       unpacked         packed  ratio  dictionary   method\n",
        // bin/notes.exe with part0, part4 with readme.txt (an empty file has no data).
        "      1       2          40980", "      2       1          40963", "      5       2          40983",
        "48.0 KiB     LZMA2\n", "      6       1           8000", "8.0 KiB      BCJ + LZMA2\n",
        "check: every item decodes"})
    EXPECT_NE(listing.find(expected), std::string::npos) << expected << " missing from\n" << listing;
}

TEST_F(BuilderBuild, ListingFailsOnADamagedOrMissingArchive) {
  options_.config.clear();
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes)) << error;
  std::string file = ReadFile(options_.out);
  // A byte in the middle of the packed data: the item's data no longer checks out.
  std::string damaged = file;
  size_t archive = ReadFile(options_.stub).size();
  damaged[archive + 32 + 12] ^= 0x55;
  WriteFile(scratch_ / "damaged.exe", damaged);
  List(scratch_ / "damaged.exe", &error);
  EXPECT_NE(error.find("does not decode"), std::string::npos) << error;
  // The stub alone: no archive within the first 8 MiB.
  error.clear();
  List(options_.stub, &error);
  EXPECT_NE(error.find("no 7z archive"), std::string::npos) << error;
}

#ifndef _WIN32
// list --json parses as JSON and carries the config, the resolved command
// line, the blocks and every item's size, attributes, time and CRC.
TEST_F(BuilderBuild, ListJsonIsValidAndComplete) {
  WriteFile(options_.config,
            "Title=\"Quote \\\" back\\\\slash\\ttab\\nline \x01 end\"\nDirectory=\"\"\n"
            "RunProgram=\"%%T\\\\bin\\\\node.exe /q\"\nExitCodeFrom=\"package\"\n");
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes)) << error;
  std::string output;
  ASSERT_EQ(builder_test::RunBuilder({"list", "--json", options_.out.string()}, &output, scratch_ / "list.json"), 0)
      << output;
  WriteFile(scratch_ / "check.py", R"(import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
pairs = {p["key"]: p["value"] for p in d["config"]["pairs"]}
assert d["config"]["state"] == "ok", d["config"]
assert pairs["Title"] == "Quote \" back\\slash\ttab\nline \x01 end", repr(pairs["Title"])
launch = d["launch"]
assert launch["way"] == "process" and launch["exitCodeFrom"] == "package", launch
assert launch["commandLine"] == launch["tempFolder"] + "\\bin\\node.exe /q", launch
blocks = d["archive"]["blocks"]
assert sorted(b["methods"] for b in blocks) == [["LZMA2"], ["LZMA2", "BCJ"]], blocks
items = {i["path"]: i for i in d["archive"]["items"]}
assert sum(b["items"] for b in blocks) == len([i for i in items.values() if i["block"] is not None])
r = items["readme.txt"]
assert r["size"] == 20 and r["attributes"] == 0x20 and r["crc"] == "4421a584" and not r["folder"], r
# Blocks are numbered from 1, as the text view shows them.
assert [b["block"] for b in blocks] == [1, 2], blocks
assert r["modified"].endswith("Z") and r["block"] == 1, r
assert items["bin/node.exe"]["block"] == 2 and items["cache/empty"]["folder"], items
assert items["bin/empty.dat"]["crc"] is None and items["bin/empty.dat"]["block"] is None
assert d["check"] == {"ok": True, "error": None}, d["check"]
# A file that is no installer: one JSON object on stdout all the same.
failed = json.loads(next(l for l in open(sys.argv[2], encoding="utf-8") if l.startswith("{")))
assert failed["installer"].endswith("stub.exe") and "no 7z archive" in failed["error"], failed
)");
  std::string failed;
  EXPECT_EQ(builder_test::RunBuilder({"list", "--json", options_.stub.string()}, &failed, scratch_ / "failed.json"), 1)
      << failed;
  std::string check = "python3 " + (scratch_ / "check.py").string() + " " + (scratch_ / "list.json").string() + " " +
                      (scratch_ / "failed.json").string() + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(check.c_str(), "r"), pclose);
  std::string said;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) said.append(buffer, n);
  EXPECT_EQ(pclose(pipe.release()), 0) << said << "\n" << output;
}
#endif

}  // namespace
