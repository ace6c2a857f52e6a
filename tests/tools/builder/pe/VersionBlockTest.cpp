// The version block: strings and fixed numbers as Windows reads them back.
#include <gtest/gtest.h>

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tests/tools/builder/pe/PeTestImages.h"
#include "tools/builder/pe/PeImage.h"
#include "tools/builder/pe/VersionBlock.h"

namespace {

using namespace builder;
using builder_test::Le32;

TEST(BuilderResources, VersionStringsAndFixedNumbers) {
  VersionNode root;
  std::string error;
  ASSERT_TRUE(ParseVersionBlock(builder_test::StubVersionBlock(), &root, &error)) << error;
  std::string block;
  ASSERT_TRUE(BuildVersionBlock(root, &block, &error)) << error;
  // A tree that was read and not changed must be written back byte for byte.
  EXPECT_EQ(block, builder_test::StubVersionBlock());
  EXPECT_EQ(FixedFileVersion(root), "19.0.0.59");
  struct Case {
    const char* key;
    const char* value;
    // What SetVersionString returns: false only for a version that is not four numbers of at most
    // 65535. Other keys give true.
    bool fourPart;
    const char* fixedAfter;
  };
  // The cases change the same tree one after another, so the fixed version set by the first must
  // outlast all later ones. The last character of the CompanyName needs two UTF-16 units and must
  // come back as the same UTF-8.
  const Case cases[] = {
      {"FileVersion", "2.5.17.65535", true, "2.5.17.65535"},
      {"FileVersion", "2.5 beta", false, "2.5.17.65535"},
      {"FileVersion", "1.2.3.65536", false, "2.5.17.65535"},
      {"FileVersion", "1.2.3", false, "2.5.17.65535"},
      {"ProductVersion", "7.0.0.1", true, "2.5.17.65535"},  // the product numbers are the next field
      {"CompanyName", "Zeta \xC3\x9F GmbH \xF0\x9F\x93\xA6", true, "2.5.17.65535"},
      {"OriginalFilename", "setup.exe", true, "2.5.17.65535"},  // absent in the block: added
      {"LegalCopyright", "", true, "2.5.17.65535"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetVersionString(&root, c.key, c.value), c.fourPart) << c.key << "=" << c.value;
    VersionNode back;
    ASSERT_TRUE(BuildVersionBlock(root, &block, &error)) << error;
    ASSERT_TRUE(ParseVersionBlock(block, &back, &error)) << error;
    EXPECT_EQ(GetVersionString(back, c.key), c.value) << c.key;
    EXPECT_EQ(FixedFileVersion(back), c.fixedAfter) << c.key << "=" << c.value;
  }
  EXPECT_EQ(Le32(root.value, 16), 0x70000u);
  EXPECT_EQ(Le32(root.value, 20), 1u);
  // Damaged blocks: cut short, a child longer than its parent.
  block = builder_test::StubVersionBlock();
  // The fixed values take bytes 40 to 91, so a cut at 60 falls inside them.
  EXPECT_FALSE(ParseVersionBlock(block.substr(0, 60), &root, &error));
  std::string longChild = block;
  // Byte 92 starts the first child with its length, which becomes 0x7FFF = 32,767.
  longChild[92] = char(0xFF);
  longChild[93] = char(0x7F);
  EXPECT_FALSE(ParseVersionBlock(longChild, &root, &error));
}

}  // namespace
