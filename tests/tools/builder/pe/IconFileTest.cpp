// An .ico file's images in place of the stub's icon group.
#include <gtest/gtest.h>

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tests/tools/builder/pe/PeTestImages.h"
#include "tools/builder/pe/IconFile.h"
#include "tools/builder/pe/PeImage.h"

namespace {

using namespace builder;
using builder_test::MakeIcon;
using builder_test::StubLikeResources;
using builder_test::Le32;

TEST(BuilderResources, IconGroupIsReplacedWithTheFilesImages) {
  ResourceList list = StubLikeResources();
  // A second group shares image 1: that image must stay.
  Resource other = *FindResource(list, kRtGroupIcon, 1);
  // The copy keeps the group data unchanged, so both groups name the same image ids. Replacing
  // group 1 may therefore remove only images that no other group still uses.
  other.name.id = 2;
  list.push_back(other);
  std::string ico = MakeIcon({16, 48, 256});
  ASSERT_EQ(CheckIconFile(ico), "");
  ReplaceIconGroup(&list, 1, ico);
  const Resource* group = FindResource(list, kRtGroupIcon, 1);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->language, 1033);
  // A group has a 6-byte header and 14 bytes per image, here 6 + 3 * 14 = 48. An .ico entry takes
  // 16 bytes, because it ends in a 4-byte file offset where the group has a 2-byte image id.
  ASSERT_EQ(group->data.size(), 6u + 3 * 14);
  EXPECT_EQ(uint8_t(group->data[4]), 3);
  for (int i = 0; i < 3; ++i) {
    size_t entry = 6 + 14 * size_t(i);
    uint16_t id = uint16_t(uint8_t(group->data[entry + 12]) | uint8_t(group->data[entry + 13]) << 8);
    EXPECT_NE(id, 1) << "image 1 still belongs to group 2";
    const Resource* image = FindResource(list, kRtIcon, id);
    ASSERT_TRUE(image) << i;
    // The .ico entry holds the image's size at byte 8 and its file offset at byte 12. For i = 1
    // these are read at 30 and 34.
    EXPECT_EQ(image->data, ico.substr(Le32(ico, 6 + 16 * i + 12), Le32(ico, 6 + 16 * i + 8))) << i;
    EXPECT_EQ(group->data.substr(entry, 12), ico.substr(6 + 16 * i, 12)) << i;
  }
  EXPECT_EQ(group->data.substr(6 + 28, 1), std::string(1, '\0'));  // 256 pixels are written as 0
  EXPECT_TRUE(FindResource(list, kRtIcon, 1));

  struct Bad {
    const char* name;
    std::string ico;
    const char* reasonHas;
  };
  std::string outside = ico;
  // Byte 20 is the third byte of the first image's offset, so the offset becomes at least
  // 0x7F0000.
  outside[6 + 12 + 2] = char(0x7F);
  std::string notAnImage = MakeIcon({16});
  // With one image the directory ends at 6 + 16 = 22, where the image data starts.
  notAnImage.replace(22, 4, "JPEG");
  const Bad bads[] = {
      {"a PNG file", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(100, '\0'), "not an icon file"},
      {"no images", std::string("\0\0\1\0\0\0", 6), "no image"},
      {"directory cut short", ico.substr(0, 30), "directory runs past"},
      {"image outside the file", outside, "lies outside it"},
      {"image neither BMP nor PNG", notAnImage, "neither BMP nor PNG"},
  };
  for (const Bad& b : bads) EXPECT_NE(CheckIconFile(b.ico).find(b.reasonHas), std::string::npos) << b.name;
}

}  // namespace
