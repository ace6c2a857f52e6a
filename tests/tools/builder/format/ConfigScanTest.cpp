// The block scan `list` uses: the same pieces, marker and limit as the stub.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tools/builder/format/ConfigScan.h"
#include "tools/builder/format/InstallerLayout.h"

namespace {

using namespace builder;
using builder_test::MinimalPe;

// Writes made-up installers to disk and checks what ScanConfigBlock finds in them. Each is a
// minimal executable, mostly followed by a block, an archive head or both. The scan tells a block
// from none and from one that starts but cannot be read.
const std::string kStart = kConfigStartMarker;
const std::string kEnd = kConfigEndMarker;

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
      // The start marker ends the piece in which the scan passes the first MiB:
      // the block began within the limit and did not end there.
      {"start marker at the end of the last piece", MinimalPe(1052381) + kStart + "Title=\"a\"" + kEnd,
       ConfigScanResult::Unreadable, ""},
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
