/*
 * Checks DecodeUtf8 against a table of byte strings, each with the expected UTF-16 units and
 * return value. Malformed input still yields text, with U+FFFD in place of the fault, while the
 * return value turns false.
 */
#include "driver/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::u16string expected;
  bool ok;
};

std::u16string Units(const WideString& s) { return std::u16string(s.Ptr(), s.Length()); }

TEST(Utf8Test, DecodesAndReplacesByTable) {
  // Overlong and five-byte forms count by value: C1 81 gives 1 * 64 + 1 = 65, the letter A.
  // Literals are split, as in "\x80" "b", because a hex escape would otherwise take in the
  // following letter.
  const Utf8Case cases[] = {
      {"empty", "", u"", true},
      {"ascii", "Title", u"Title", true},
      {"two-byte", "\xC3\xA9", u"\u00E9", true},
      {"three-byte", "\xE2\x82\xAC", u"\u20AC", true},
      {"four-byte becomes surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", true},
      {"overlong form kept", "\xC1\x81", u"A", true},
      {"surrogate value kept", "\xED\xA0\x80", std::u16string(1, char16_t(0xD800)), true},
      {"lone continuation byte", "a\x80" "b", u"a\uFFFDb", false},
      {"FE and FF", "\xFE\xFF", u"\uFFFD\uFFFD", false},
      // The bytes of a cut sequence are dropped; the interrupting byte is decoded.
      {"truncated by ascii", "\xE2\x82" "A", u"\uFFFDA", false},
      {"truncated at end", "x\xF0\x9F\x98", u"x\uFFFD", false},
      {"truncated by another lead", "\xC3\xC3\xA9", u"\uFFFD\u00E9", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD", false},
      {"five-byte form in range", "\xF8\x80\x80\x81\x81", u"A", true},
      {"six-byte form out of range", "\xFD\xBF\xBF\xBF\xBF\xBF", u"\uFFFD", false},
      {"zero byte", std::string("a\0b", 3), std::u16string(u"a\0b", 3), true},
  };
  for (const Utf8Case& c : cases) {
    // The old content proves that decoding replaces the target, even for empty input.
    WideString out(WTEXT("previous"));
    bool ok = DecodeUtf8(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), out);
    EXPECT_EQ(c.ok, ok) << c.name;
    EXPECT_EQ(c.expected, Units(out)) << c.name;
    EXPECT_EQ(0, out.Ptr()[out.Length()]) << c.name;
  }
}

TEST(Utf8Test, LongInputSizesTargetExactly) {
  std::string bytes;
  // Each round adds 7 bytes that decode to 4 units: a surrogate pair, a and U+00E9.
  for (int i = 0; i < 5000; ++i) bytes += "\xF0\x9F\x98\x80" "a\xC3\xA9";
  WideString out;
  ASSERT_TRUE(DecodeUtf8(bytes.data(), static_cast<uint32_t>(bytes.size()), out));
  ASSERT_EQ(5000u * 4, out.Length());
  EXPECT_EQ(0xD83D, out[0]);
  EXPECT_EQ(0xE9, out[out.Length() - 1]);
}

}  // namespace
