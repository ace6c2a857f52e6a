// The builder's reading of a block (for `list`) and its limits must agree with
// the stub's own block reader on real files, or the listing would show settings
// the stub does not use and the builder could accept a block the stub misses.
#include <gtest/gtest.h>

#include <cstdio>

#include "driver/ConfigBlock.h"
#include "tests/tools/builder/BuilderTestFiles.h"
#include "tools/builder/format/ConfigScan.h"
#include "tools/builder/format/InstallerLayout.h"

namespace {

using namespace builder;
using builder_test::MinimalPe;

TEST(BuilderStubAgreement, BlockScanMatchesTheStubsReader) {
  const std::string start = kConfigStartMarker, end = kConfigEndMarker;
  const std::string archive = kArchiveSignature + std::string("\x00\x04", 2) + std::string(200, '\0');
  const std::string text = "Title=\"a\"";
  struct Case {
    const char* name;
    std::string file;
  };
  std::vector<Case> cases = {
      {"no block", MinimalPe(5000) + archive},
      {"empty block", MinimalPe(5000) + start + end + archive},
      {"block across a buffer edge", MinimalPe(4090) + start + text + end + archive},
      {"end marker missing", MinimalPe(5000) + start + text + archive},
      {"zero byte inside", MinimalPe(5000) + start + "a" + std::string(1, '\0') + "b" + end},
      {"file ends inside the block", MinimalPe(5000) + start + text + "0123456789"},
      {"block after the scan", MinimalPe(2000000) + start + text + end},
  };
  // Every block end around the first MiB, where the scan gives up.
  for (int delta = -40; delta <= 40; delta += 1) {
    size_t stubSize = size_t(int(kConfigScanLimit) - int(start.size() + text.size() + end.size()) + delta);
    cases.push_back({"around the limit", MinimalPe(stubSize) + start + text + end + archive});
  }
  builder_test::ScratchFolder scratch;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    builder_test::WriteFile(scratch / "f.exe", c.file);
    ByteString stubBlock;
    bool stubOk = ReadConfigBlock((scratch / "f.exe").wstring().c_str(), ConfigStartMarker, ConfigEndMarker, stubBlock);
    FILE* f = _wfopen((scratch / "f.exe").wstring().c_str(), L"rb");
    ASSERT_TRUE(f);
    std::string ours;
    ConfigScanResult result = ScanConfigBlock(f, &ours);
    fclose(f);
    SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(i));
    EXPECT_EQ(result != ConfigScanResult::Unreadable, stubOk);
    if (stubOk) {
      EXPECT_EQ(ours, std::string(stubBlock.Ptr(), stubBlock.Length()));
    }
    // Whatever the builder's layout check accepts, the stub reads in full.
    size_t blockStart = c.file.find(start);
    if (blockStart != std::string::npos && c.file.find(end) != std::string::npos) {
      size_t blockEnd = c.file.find(end) + end.size();
      std::string stub = c.file.substr(0, blockStart);
      std::string block = c.file.substr(blockStart, blockEnd - blockStart);
      std::string blockText = block.substr(start.size(), block.size() - start.size() - end.size());
      Diagnostics d;
      if (CheckConfigBytes(blockText, &d) && CheckLayout(stub, block, archive, archive.size(), &d)) {
        EXPECT_TRUE(stubOk);
        EXPECT_EQ(std::string(stubBlock.Ptr(), stubBlock.Length()), blockText);
      }
    }
  }
}

}  // namespace
