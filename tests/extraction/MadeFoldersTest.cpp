// The set of folders a run has made: exact text, through growth and clearing.
#include <gtest/gtest.h>

#include <string>

#include "extraction/MadeFolders.h"

namespace {

WideString Wide(const std::string& ascii) {
  WideString s;
  for (char c : ascii) s += static_cast<WChar>(static_cast<unsigned char>(c));
  return s;
}

TEST(MadeFolders, KeepsExactPathsThroughGrowthAndForgetsOnClear) {
  MadeFolders made;
  EXPECT_FALSE(made.Contains(Wide("C:\\out\\a")));
  // Enough to grow the table several times; prefixes of one another as item
  // paths are.
  for (int i = 0; i < 1000; ++i) made.Add(Wide("C:\\out\\d" + std::to_string(i % 100) + "\\s" + std::to_string(i)));
  for (int i = 0; i < 100; ++i) made.Add(Wide("C:\\out\\d" + std::to_string(i)));
  made.Add(Wide("C:\\out\\d7"));  // again: still one entry
  EXPECT_EQ(made.Size(), 1100u);
  for (int i = 0; i < 1000; ++i)
    ASSERT_TRUE(made.Contains(Wide("C:\\out\\d" + std::to_string(i % 100) + "\\s" + std::to_string(i)))) << i;
  EXPECT_TRUE(made.Contains(Wide("C:\\out\\d99")));
  // Only the exact text: no other case, no trailing separator, no prefix.
  EXPECT_FALSE(made.Contains(Wide("C:\\OUT\\d99")));
  EXPECT_FALSE(made.Contains(Wide("C:\\out\\d99\\")));
  EXPECT_FALSE(made.Contains(Wide("C:\\out\\d")));
  EXPECT_FALSE(made.Contains(Wide("C:\\out\\d1\\s2")));

  made.Clear();
  EXPECT_EQ(made.Size(), 0u);
  EXPECT_FALSE(made.Contains(Wide("C:\\out\\d7")));
  made.Add(Wide("C:\\out\\d7"));
  EXPECT_TRUE(made.Contains(Wide("C:\\out\\d7")));
}

}  // namespace
