// Branding as a whole: only the copy of the stub changes, and every refusal
// comes before anything is compressed.
#include <gtest/gtest.h>

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tests/tools/builder/pe/PeTestImages.h"
#include "tools/builder/story/Builder.h"
#include "tools/builder/pe/Branding.h"
#include "tools/builder/pe/PeImage.h"
#include "tools/builder/pe/VersionBlock.h"

namespace {

using namespace builder;
using builder_test::FakeStub;
using builder_test::MakeIcon;
using builder_test::ReadBack;

std::string FixedFileVersionOfStub() {
  VersionNode root;
  std::string error;
  EXPECT_TRUE(ParseVersionBlock(builder_test::StubVersionBlock(), &root, &error)) << error;
  return FixedFileVersion(root);
}

// A branded build changes the installer's copy of the stub, never the stub
// file; faulty branding files are refused before the payload is read (here it
// does not even exist, yet the error is the branding one).
TEST(BuilderResources, BrandingChangesOnlyTheCopyAndFailsEarly) {
  builder_test::ScratchFolder dir;
  std::string stub = FakeStub();
  builder_test::WriteFile(dir / "stub.exe", stub);
  builder_test::WriteFile(dir / "payload/readme.txt", "text\n");
  builder_test::WriteFile(dir / "setup.txt", "ExecuteFile=\"readme.txt\"\n");
  builder_test::WriteFile(dir / "app.ico", MakeIcon({16, 32, 256}));
  builder_test::WriteFile(dir / "bad.ico", "GIF89a");
  builder_test::WriteFile(dir / "broken.manifest", "<assembly><dependency></assembly>");
  BuildOptions options;
  options.stub = dir / "stub.exe";
  options.payload = dir / "payload";
  options.config = dir / "setup.txt";
  options.out = dir / "installer.exe";
  options.branding.icon = dir / "app.ico";
  options.branding.versionInfo = {{"CompanyName", "Zeta"}, {"FileVersion", "3.1.4.1"}};
  options.branding.executionLevel = "requireAdministrator";
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(builder_test::BuildInstaller(options, &error, &notes)) << error;
  EXPECT_EQ(builder_test::ReadFile(options.stub), stub);
  ResourceList back = ReadBack(builder_test::ReadFile(options.out));
  VersionNode version;
  ASSERT_TRUE(ParseVersionBlock(FindResource(back, kRtVersion, 1)->data, &version, &error));
  EXPECT_EQ(GetVersionString(version, "CompanyName"), "Zeta");
  EXPECT_EQ(FixedFileVersion(version), "3.1.4.1");
  EXPECT_NE(FindResource(back, kRtManifest, 1)->data.find("level=\"requireAdministrator\""), std::string::npos);
  EXPECT_EQ(uint8_t(FindResource(back, kRtGroupIcon, 1)->data[4]), 3);

  struct Case {
    const char* name;
    void (*change)(BrandingOptions&, const std::filesystem::path&);
    const char* errorHas;
  };
  const Case cases[] = {
      {"icon missing", [](BrandingOptions& b, const std::filesystem::path& d) { b.icon = d / "none.ico"; },
       "cannot read the icon"},
      {"not an icon", [](BrandingOptions& b, const std::filesystem::path& d) { b.icon = d / "bad.ico"; },
       "bad.ico: not an icon file"},
      {"manifest missing", [](BrandingOptions& b, const std::filesystem::path& d) { b.manifest = d / "none.xml"; },
       "cannot read the manifest"},
      {"manifest broken",
       [](BrandingOptions& b, const std::filesystem::path& d) { b.manifest = d / "broken.manifest"; },
       "broken.manifest: not a well-formed manifest: line 1: end tag </assembly> does not match <dependency>"},
      {"unknown level", [](BrandingOptions& b, const std::filesystem::path&) { b.executionLevel = "root"; },
       "--execution-level takes asInvoker, highestAvailable or requireAdministrator"},
  };
  for (const Case& c : cases) {
    BuildOptions bad = options;
    bad.payload = dir / "no-payload";
    c.change(bad.branding, dir.Path());
    EXPECT_FALSE(builder_test::BuildInstaller(bad, &error, &notes)) << c.name;
    EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.name << ": " << error;
  }
}

// A version block's length fields hold 16 bits: a value that makes the block
// longer than 64 KiB is refused, naming its key, instead of being written with
// lengths cut short (a 32,500-character description gave a 65,760-byte block
// whose length field said 224 from the real stub).
TEST(BuilderResources, VersionBlockOver64KiBIsRefused) {
  struct Case {
    size_t length;  // of the FileDescription, in characters
    bool fits;
  };
  for (const Case& c : {Case{20000, true}, Case{33000, false}}) {
    BrandingOptions options;
    options.versionInfo = {{"FileDescription", std::string(c.length, 'd')}};
    std::string stub = FakeStub(), error;
    Diagnostics d;
    ASSERT_EQ(PrepareStubImage(options, BrandingInputs(), &stub, &d), c.fits) << c.length;
    if (!c.fits) {
      EXPECT_NE(d.FirstError().find("FileDescription"), std::string::npos) << d.FirstError();
      continue;
    }
    VersionNode root;
    ASSERT_TRUE(ParseVersionBlock(FindResource(ReadBack(stub), kRtVersion, 1)->data, &root, &error)) << error;
    EXPECT_EQ(GetVersionString(root, "FileDescription").size(), c.length);
  }
}

// A FileVersion that is not a.b.c.d sets the string but not the fixed numbers
// Windows shows: a warning, and with --strict an error before the stub is read.
TEST(BuilderResources, VersionThatLeavesTheFixedNumbersIsADoubt) {
  builder_test::ScratchFolder dir;
  builder_test::WriteFile(dir / "stub.exe", FakeStub());
  builder_test::WriteFile(dir / "payload/setup.exe", "x");
  BuildOptions options;
  options.stub = dir / "stub.exe";
  options.payload = dir / "payload";
  options.out = dir / "installer.exe";
  options.branding.versionInfo = {{"FileVersion", "1.2.3"}, {"ProductVersion", "4.5.6.7"}};
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(builder_test::BuildInstaller(options, &error, &notes)) << error;
  ASSERT_FALSE(notes.empty());  // the first, said before the stub is read
  EXPECT_NE(notes[0].find("FileVersion=1.2.3: not of the form a.b.c.d"), std::string::npos) << notes[0];
  VersionNode version;
  ASSERT_TRUE(ParseVersionBlock(FindResource(ReadBack(builder_test::ReadFile(options.out)), kRtVersion, 1)->data,
                                &version, &error));
  EXPECT_EQ(GetVersionString(version, "FileVersion"), "1.2.3");
  EXPECT_EQ(FixedFileVersion(version), FixedFileVersionOfStub());

  options.strict = true;
  options.stub = dir / "missing-stub.exe";
  notes.clear();
  EXPECT_FALSE(builder_test::BuildInstaller(options, &error, &notes));
  EXPECT_NE(error.find("FileVersion=1.2.3: not of the form a.b.c.d"), std::string::npos) << error;
  EXPECT_NE(error.find("(an error with --strict)"), std::string::npos) << error;
  EXPECT_TRUE(LeavesFixedVersion("ProductVersion", "1.2.3.65536"));
  EXPECT_FALSE(LeavesFixedVersion("CompanyName", "1.2"));
}

}  // namespace
