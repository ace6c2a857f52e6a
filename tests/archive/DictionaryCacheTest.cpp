// The decoders' block cache: a freed dictionary goes to the next decoder that
// asks for about its size, never to a much smaller request, and what it keeps
// is freed before anything new is allocated. Through liblzma: decoders built
// one after the other share one dictionary and still decode correctly.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <lzma.h>

#include "archive/DictionaryCache.h"

namespace {

TEST(DictionaryCache, LendsAFreedBlockOnlyForAboutItsSize) {
  const size_t big = 4u << 20;
  struct Case {
    const char* name;
    size_t second;
    bool reused;
  } cases[] = {
      {"the same size", big, true},
      {"seven eighths of it", big - big / 8, true},
      {"less than seven eighths", big / 2, false},
      {"more than it", big + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DictionaryCache cache;
    void* first = cache.Allocate(big);
    ASSERT_NE(first, nullptr);
    memset(first, 1, big);
    cache.Free(first);
    void* second = cache.Allocate(c.second);
    ASSERT_NE(second, nullptr);
    memset(second, 2, c.second);
    EXPECT_EQ(cache.ReusedBlocks(), c.reused ? 1u : 0u);
    EXPECT_EQ(cache.FreshBlocks(), c.reused ? 1u : 2u);
    cache.Free(second);
  }
}

TEST(DictionaryCache, KeepsNoSmallBlocksAndNothingAfterTrim) {
  DictionaryCache cache;
  void* small = cache.Allocate(1000);
  ASSERT_NE(small, nullptr);
  cache.Free(small);
  cache.Free(cache.Allocate(1000));
  EXPECT_EQ(cache.ReusedBlocks(), 0u);

  cache.Free(cache.Allocate(2u << 20));
  cache.Trim();
  cache.Free(cache.Allocate(2u << 20));
  EXPECT_EQ(cache.ReusedBlocks(), 0u);
  EXPECT_EQ(cache.FreshBlocks(), 2u);
}

// Two raw decoders one after the other over the same stream: the second takes
// the first one's dictionary (dirty with the first's data) and decodes the same.
TEST(DictionaryCache, ADecoderOnAUsedDictionaryDecodesTheSame) {
  std::vector<uint8_t> data(3u << 20);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>((i * 7919) >> 9 ^ i);
  lzma_options_lzma options;
  ASSERT_FALSE(lzma_lzma_preset(&options, 1));
  options.dict_size = 2u << 20;
  lzma_filter chain[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::vector<uint8_t> packed(data.size() + (1u << 16));
  size_t packedSize = 0;
  ASSERT_EQ(lzma_raw_buffer_encode(chain, nullptr, data.data(), data.size(), packed.data(), &packedSize,
                                   packed.size()),
            LZMA_OK);
  DictionaryCache cache;
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> out(data.size());
    size_t inPos = 0, outPos = 0;
    ASSERT_EQ(lzma_raw_buffer_decode(chain, cache.Allocator(), packed.data(), &inPos, packedSize, out.data(),
                                     &outPos, out.size()),
              LZMA_OK);
    EXPECT_EQ(outPos, data.size());
    EXPECT_TRUE(out == data);
  }
  EXPECT_EQ(cache.ReusedBlocks(), 1u);
}

}  // namespace
