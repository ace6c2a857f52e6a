// Every tree must run on the liblzma built from the pinned xz-utils source,
// not on the older one the system also has: a stray -llzma or a header from
// /usr/include would pass every other test while decoding with the old code.
#include <lzma.h>

#include <gtest/gtest.h>

TEST(LinkedLiblzma, IsThePinnedBuild) {
    EXPECT_STREQ(lzma_version_string(), EXPECTED_LZMA_VERSION);
    // The header compiled against and the library linked are the same release.
    EXPECT_EQ(lzma_version_number(), static_cast<uint32_t>(LZMA_VERSION));
}
