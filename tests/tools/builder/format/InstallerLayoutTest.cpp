// The layout rules the builder enforces so that the stub reads back exactly the
// block and the archive it was given.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tools/builder/format/InstallerLayout.h"

namespace {

using namespace builder;
using builder_test::MinimalPe;

const std::string kStart = kConfigStartMarker;
const std::string kEnd = kConfigEndMarker;

// What a check reports, "" when it passes (and it must pass exactly then).
template <typename Check>
std::string Why(Check check) {
  Diagnostics d;
  bool ok = check(&d);
  EXPECT_EQ(ok, !d.Failed()) << d.FirstError();
  return d.FirstError();
}
std::string CheckLayout(const std::string& stub, const std::string& block, const std::string& archiveHead,
                        uint64_t archiveSize) {
  return Why([&](Diagnostics* d) { return builder::CheckLayout(stub, block, archiveHead, archiveSize, d); });
}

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
    std::string why = Why([&](Diagnostics* d) { return CheckStubIsExecutable(c.stub, d) && CheckStubMarkers(c.stub, d); });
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
    std::string why = Why([&](Diagnostics* d) { return CheckConfigBytes(c.text, d); });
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

}  // namespace
