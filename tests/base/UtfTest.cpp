#include <gtest/gtest.h>

#include "base/Utf.h"

namespace {

// One row per input: what the strict decoder makes of it (nullptr: it fails)
// and what the lenient one makes of it.
struct Case {
  const char* name;
  std::string utf8;
  const char16_t* strict;
  std::u16string lenient;
};

TEST(UtfTest, StrictFailsWhereLenientSubstitutes) {
  const Case cases[] = {
      {"ascii", "setup.exe", u"setup.exe", u"setup.exe"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00e9\u20ac\U0001F600",
       u"\u00e9\u20ac\U0001F600"},
      {"empty", "", u"", u""},
      {"stray continuation byte", "a\x80" "b", nullptr, u"a\uFFFDb"},
      {"byte that starts nothing", "\xF8" "a", nullptr, u"\uFFFDa"},
      {"cut off at the end", "a\xE2\x82", nullptr, u"a\uFFFD\uFFFD"},
      {"lead byte before ascii", "\xC3" "a", nullptr, u"\uFFFDa"},
      // The lenient decoder takes complete sequences as they decode.
      {"overlong slash", "\xC0\xAF", nullptr, u"/"},
      {"encoded surrogate", "\xED\xA0\x80", nullptr, std::u16string(1, char16_t(0xD800))},
  };
  for (const Case& c : cases) {
    std::u16string strict = u"left over";
    bool ok = Utf8ToUtf16Strict(c.utf8, &strict);
    EXPECT_EQ(ok, c.strict != nullptr) << c.name;
    if (c.strict) EXPECT_EQ(strict, std::u16string(c.strict)) << c.name;
    EXPECT_EQ(Utf8ToUtf16Lenient(c.utf8), c.lenient) << c.name;
  }
}

TEST(UtfTest, Utf16ToUtf8ReplacesOnlyUnpairedSurrogates) {
  struct Row {
    const char* name;
    std::u16string units;
    std::string utf8;
  };
  const Row rows[] = {
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"bmp", u"a\u00e9\u20ac", "a\xC3\xA9\xE2\x82\xAC"},
      {"lone high at the end", std::u16string({u'a', char16_t(0xD83D)}), "a\xEF\xBF\xBD"},
      {"lone low", std::u16string({char16_t(0xDE00), u'b'}), "\xEF\xBF\xBD" "b"},
      {"high before a non-low", std::u16string({char16_t(0xD83D), u'c'}), "\xEF\xBF\xBD" "c"},
      {"two highs then a low", std::u16string({char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}),
       "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const Row& r : rows) EXPECT_EQ(Utf16ToUtf8Lenient(r.units), r.utf8) << r.name;
}

}  // namespace
