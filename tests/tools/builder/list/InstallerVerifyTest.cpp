// `verify`: an installer against the folder it was built from, and the faults
// it names in the installer itself.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/tools/builder/BuildFixture.h"
#include "tools/builder/list/InstallerVerify.h"
#include "tools/builder/support/LittleEndian.h"

namespace {

namespace fs = std::filesystem;
using builder_test::BuilderBuild;
using builder_test::ReadFile;
using builder_test::WriteFile;

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

TEST_F(BuilderBuild, VerifyComparesTheInstallerWithItsFolder) {
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes)) << error;
  builder::VerifyFindings same = builder::VerifyInstaller(options_.out, options_.payload);
  EXPECT_TRUE(same.Ok()) << Joined(same.differences);
  EXPECT_NE(Joined(same.passed).find("payload: matches"), std::string::npos) << Joined(same.passed);
  EXPECT_NE(Joined(same.passed).find("signature: none"), std::string::npos) << Joined(same.passed);

  struct Case {
    const char* what;
    std::function<void(const fs::path& payload)> change;
    const char* difference;
  };
  const Case cases[] = {
      {"a file added", [](const fs::path& p) { WriteFile(p / "bin/new.txt", "x"); },
       "missing from the installer: bin/new.txt"},
      {"a file removed", [](const fs::path& p) { fs::remove(p / "readme.txt"); },
       "in the installer but not in the folder: readme.txt"},
      {"a size changed", [](const fs::path& p) { WriteFile(p / "readme.txt", "short"); },
       "readme.txt: 5 bytes in the folder, 20 in the installer"},
      {"same size, other bytes", [](const fs::path& p) { WriteFile(p / "readme.txt", "Korvane Render NODE\n"); },
       "readme.txt: the content differs (same size)"},
      {"an empty file now holds data", [](const fs::path& p) { WriteFile(p / "bin/empty.dat", "data"); },
       "bin/empty.dat: 4 bytes in the folder, 0 in the installer"},
      {"a folder became a file", [](const fs::path& p) {
         fs::remove(p / "cache/empty");
         WriteFile(p / "cache/empty", "");
       }, "cache/empty: a file in"},
  };
  for (const Case& c : cases) {
    fs::path copy = scratch_ / "copy";
    fs::remove_all(copy);
    fs::copy(options_.payload, copy, fs::copy_options::recursive);
    c.change(copy);
    builder::VerifyFindings found = builder::VerifyInstaller(options_.out, copy);
    ASSERT_EQ(found.differences.size(), 1u) << c.what << "\n" << Joined(found.differences);
    EXPECT_NE(found.differences[0].find(c.difference), std::string::npos) << c.what << ": " << found.differences[0];
  }

  // The command: exit 0 when all match, 1 with the differences named.
  std::string output;
  EXPECT_EQ(builder_test::RunBuilder({"verify", "--payload", options_.payload.string(), options_.out.string()}, &output,
                                     scratch_ / "run.txt"),
            0)
      << output;
  EXPECT_NE(output.find("verify: ok"), std::string::npos) << output;
  EXPECT_EQ(builder_test::RunBuilder({"verify", "--payload", (scratch_ / "copy").string(), options_.out.string()},
                                     &output, scratch_ / "run.txt"),
            1)
      << output;
  // (Windows writes its line ends as \r\n.)
  EXPECT_NE(output.find("verify: 1 difference"), std::string::npos) << output;
  EXPECT_NE(output.find("  cache/empty: a file in"), std::string::npos) << output;
}

TEST_F(BuilderBuild, VerifyNamesFaultsOfTheInstallerItself) {
  options_.config.clear();
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes)) << error;
  const std::string good = ReadFile(options_.out);
  const size_t archive = ReadFile(options_.stub).size();
  const uint32_t pe = builder::Get32(good, 0x3C);
  const size_t security = pe + 24 + 112 + 4 * 8;  // PE32+: data directory 4
  struct Case {
    const char* what;
    std::function<void(std::string*)> damage;
    const char* difference;
  };
  const Case cases[] = {
      {"packed data changed", [&](std::string* f) { (*f)[archive + 32 + 12] ^= 0x55; }, "archive: "},
      {"no archive", [&](std::string* f) { f->resize(archive); }, "layout: "},
      {"a signature entry pointing past the end",
       [&](std::string* f) {
         std::string entry("\x00\x00\x00\x7f\x10\x00\x00\x00", 8);
         f->replace(security, 8, entry);
       },
       "signature: the security directory points outside the file"},
  };
  for (const Case& c : cases) {
    std::string damaged = good;
    c.damage(&damaged);
    WriteFile(scratch_ / "damaged.exe", damaged);
    builder::VerifyFindings found = builder::VerifyInstaller(scratch_ / "damaged.exe", fs::path());
    ASSERT_FALSE(found.Ok()) << c.what;
    EXPECT_EQ(found.differences[0].compare(0, strlen(c.difference), c.difference), 0)
        << c.what << ": " << found.differences[0];
  }
}

}  // namespace
