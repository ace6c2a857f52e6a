// SHA-256 against the standard's vectors and against lengths around the
// padding's edges, fed whole and in uneven pieces.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tools/builder/support/Sha256.h"

namespace {

// Since 7 is odd, i * 7 takes all 256 byte values before it repeats. Within the lengths used here
// no two bytes are equal, so a lost, doubled or swapped byte changes the input.
std::string Pattern(size_t n) {
  std::string bytes;
  for (size_t i = 0; i < n; ++i) bytes += char((i * 7) & 255);
  return bytes;
}

TEST(BuilderSha256, KnownDigestsWholeAndInPieces) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // Padding adds one byte and an 8-byte length: 55 + 9 = 64 fills one block exactly, while 56
  // needs a second. In the same way 119 + 9 = 128 fills two blocks and 120 needs a third.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // The length field fits in the last block, or needs one more.
      {Pattern(55), "576a1bf8d4478657e6dc4af9398544765c2a92cde28478b019235cfed315fc09"},
      {Pattern(56), "9b20501dfd1d99161c257950f3444f3e49230c351c5c8e0943ef369f85f5205d"},
      {Pattern(63), "30b345906b493f06f69444b6521113511c242f30e29840462950035043682f1e"},
      {Pattern(64), "d8bc63b4fc1156e5e7d95a418b9bf54cd3174bedbc2db40f74895349b229b3c0"},
      {Pattern(65), "1ee23b0fbcaecc1aff4a9e8f1645f35ab2c8e13609cd73b68df8b5e3f63ce073"},
      {Pattern(119), "7a6589821178918ca8d9edaba5abfc1e9b2669564f4469b66885379c1530b2c8"},
      {Pattern(120), "655250427d56b1b0eeb8497d21428704273458a01772d6881b65c0abac0f8a98"},
  };
  for (const Case& c : cases) {
    builder::Sha256 whole;
    whole.Update(c.input.data(), c.input.size());
    EXPECT_EQ(whole.HexDigest(), c.digest) << c.input.size() << " bytes";
    builder::Sha256 pieces;
    // The steps run 1, 14, 27, 40, 53, 66, 79, 92, 105, 21 and so on, so pieces end at uneven
    // places within the 64-byte blocks. The offset moves by the old step before the step changes,
    // and std::min cuts the last piece to what is left. The empty input gets no Update at all
    // here, unlike above.
    for (size_t at = 0, step = 1; at < c.input.size(); at += step, step = step % 97 + 13)
      pieces.Update(c.input.data() + at, std::min(step, c.input.size() - at));
    EXPECT_EQ(pieces.HexDigest(), c.digest) << c.input.size() << " bytes in pieces";
  }
  builder_test::ScratchFolder scratch;
  builder_test::WriteFile(scratch / "abc", "abc");
  std::string hex;
  ASSERT_TRUE(builder::Sha256OfFile(scratch / "abc", &hex));
  // Relies on "abc" staying the second entry of the table.
  EXPECT_EQ(hex, cases[1].digest);
  EXPECT_FALSE(builder::Sha256OfFile(scratch / "missing", &hex));
}

}  // namespace
