// How item paths split into components, and which components are refused.
#include <gtest/gtest.h>

#include <string>

#include "extraction/ItemPathRules.h"

namespace {

// The step through unsigned char keeps a byte above 0x7F from being sign-extended into a wrong
// code unit.
std::u16string Units(const char* ascii) {
  std::u16string s;
  for (const char* p = ascii; *p; ++p) s += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return s;
}

WideString Wide(const std::u16string& s) {
  return WideString(reinterpret_cast<const WChar*>(s.data()), static_cast<uint32_t>(s.size()));
}

// The rows sit on both sides of each rule. Only the exact text ".." is a parent; more dots, or
// blanks mixed in with two dots, make it unsafe. COM1 is refused while COM0 and COM10 pass, and a
// device name stays refused with an extension or a trailing blank or dot.
TEST(ItemPathRules, ClassifiesComponents) {
  struct Case { const char* text; ComponentKind kind; };
  const Case cases[] = {
      {"a.txt", ComponentKind::Ordinary},
      {"", ComponentKind::Ordinary},
      {".", ComponentKind::Ordinary},
      {".hidden", ComponentKind::Ordinary},
      {"a..b", ComponentKind::Ordinary},
      {"name.", ComponentKind::Ordinary},
      {" ", ComponentKind::Ordinary},
      {". ", ComponentKind::Ordinary},
      {"..", ComponentKind::Parent},
      {"...", ComponentKind::Unsafe},
      {"... ", ComponentKind::Unsafe},
      {". .", ComponentKind::Unsafe},
      {".. ", ComponentKind::Unsafe},
      {" ..", ComponentKind::Unsafe},
      {"..\t", ComponentKind::Ordinary},
      {"CON", ComponentKind::Unsafe},
      {"con", ComponentKind::Unsafe},
      {"Nul", ComponentKind::Unsafe},
      {"nul ", ComponentKind::Unsafe},
      {"nul.", ComponentKind::Unsafe},
      {"aux.txt", ComponentKind::Unsafe},
      {"prn .log", ComponentKind::Unsafe},
      {"COM1", ComponentKind::Unsafe},
      {"lpt9.dat", ComponentKind::Unsafe},
      {"CONIN$", ComponentKind::Unsafe},
      {"conout$", ComponentKind::Unsafe},
      {"COM0", ComponentKind::Ordinary},
      {"COM10", ComponentKind::Ordinary},
      {"console", ComponentKind::Ordinary},
      {"nul_", ComponentKind::Ordinary},
      {"xcon", ComponentKind::Ordinary},
      {"C:", ComponentKind::Unsafe},
      {"C:x", ComponentKind::Unsafe},
      {"f.txt:s", ComponentKind::Unsafe},
      {"f.txt::$DATA", ComponentKind::Unsafe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::u16string t = Units(c.text);
    EXPECT_EQ(ClassifyItemComponent(reinterpret_cast<const WChar*>(t.data()), static_cast<uint32_t>(t.size())),
              c.kind);
  }
  // Superscript digits name devices as well.
  for (char16_t digit : {u'\u00B9', u'\u00B2', u'\u00B3'}) {
    std::u16string t = u"COM";
    t += digit;
    // Length 4 is the three letters plus the superscript digit.
    EXPECT_EQ(ClassifyItemComponent(reinterpret_cast<const WChar*>(t.data()), 4), ComponentKind::Unsafe);
  }
}

// A parent component is dropped without taking the component before it along: "a/../../b" gives a
// and b, not b alone. Empty components are kept, so "a//b" has three parts. The path ".." succeeds
// with no parts, whereas an empty path fails.
TEST(ItemPathRules, SplitsAtBothSeparatorsAndDropsParents) {
  struct Case { const char* path; bool ok; const char* joined; };
  const Case cases[] = {
      {"a/b\\c.txt", true, "a|b|c.txt"},
      {"x.txt", true, "x.txt"},
      {"../x.txt", true, "x.txt"},
      {"a/../../b", true, "a|b"},
      {"..", true, ""},
      {"a//b", true, "a||b"},
      {"/lead", true, "|lead"},
      {"", false, ""},
      {"a/.../b", false, ""},
      {"a/COM1.txt", false, ""},
      {"C:\\x", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    OwnedList<WideString> parts;
    // The list starts with a leftover part, so a split that appended to it would show "stale" in
    // the joined text.
    parts.Add(new WideString(Wide(u"stale")));
    EXPECT_EQ(SplitItemPath(Wide(Units(c.path)), parts), c.ok);
    std::u16string joined;
    for (uint32_t i = 0; i < parts.Size(); ++i) {
      if (i) joined += u'|';
      joined.append(reinterpret_cast<const char16_t*>(parts[i].Ptr()), parts[i].Length());
    }
    // Refused rows expect an empty text, so a failed split must not leave behind the parts it
    // found before the bad one, such as the "a" of "a/COM1.txt".
    EXPECT_EQ(joined, Units(c.joined));
  }
}

}  // namespace
