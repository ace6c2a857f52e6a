/*
 * Parses finished images again and compares their resources entry by entry, so that the PE tests
 * judge the bytes written and not the builder's state in memory.
 */
#pragma once
// Reading back what the builder wrote into an image, for the PE tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tools/builder/pe/PeImage.h"
#include "tools/builder/pe/ResourceTree.h"

namespace builder_test {

inline uint32_t Le32(const std::string& b, size_t at) {
  // Each byte goes through uint8_t first, because a signed char of 0xFF would otherwise widen to
  // 0xFFFFFFFF and spoil the higher bytes.
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

inline builder::ResourceList ReadBack(const std::string& bytes) {
  builder::PeImage image;
  builder::ResourceList list;
  std::string error;
  EXPECT_TRUE(image.Parse(bytes, &error)) << error;
  EXPECT_TRUE(image.ReadResources(&list, &error)) << error;
  return list;
}

inline void ExpectSame(const builder::ResourceList& a, const builder::ResourceList& b) {
  // ASSERT leaves only this helper, not the calling test, but it keeps the loop from indexing past
  // the shorter list.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_TRUE(a[i].type == b[i].type && a[i].name == b[i].name) << i;
    EXPECT_EQ(a[i].language, b[i].language) << i;
    EXPECT_EQ(a[i].codePage, b[i].codePage) << i;
    EXPECT_EQ(a[i].data, b[i].data) << i;
  }
}

}  // namespace builder_test
