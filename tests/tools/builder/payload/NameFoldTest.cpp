// Name folding: upper case unit by unit, as Windows compares names.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tools/builder/payload/NameFold.h"

namespace {

// One unit to one unit, as Windows upper-cases names: letters with a one-letter
// upper case that lower-cases back to them map to it; the rest (sharp s,
// ligatures, final sigma, micro sign, dotless i, surrogates) stay.
TEST(BuilderNameFold, UpperCasesEachUnitBySimpleMapping) {
  struct Case {
    char16_t unit, upper;
  };
  const Case cases[] = {
      {u'a', u'A'},           {u'\u00E4', u'\u00C4'}, {u'\u00C4', u'\u00C4'}, {u'\u00FF', u'\u0178'},
      {u'\u03C3', u'\u03A3'}, {u'\u03C2', u'\u03C2'}, {u'\u0436', u'\u0416'}, {u'\u01C6', u'\u01C4'},
      {u'\u1FB3', u'\u1FBC'}, {u'\u00DF', u'\u00DF'}, {u'\uFB01', u'\uFB01'}, {char16_t(0xD83D), char16_t(0xD83D)},
      {u'1', u'1'},           {u'\u00B5', u'\u00B5'}, {u'\u0131', u'\u0131'},
  };
  for (const Case& c : cases) EXPECT_EQ(int(builder::UpperCaseUnit(c.unit)), int(c.upper)) << std::hex << int(c.unit);
  EXPECT_EQ(builder::FoldFileName(u"\u00C4rger.txt"), builder::FoldFileName(u"\u00E4RGER.TXT"));
}

#ifdef _WIN32
// The system's own upper-casing of single units (what its file-name comparison
// uses) agrees with the table for every unit.
TEST(BuilderNameFold, AgreesWithTheSystemForEveryUnit) {
  using Upcase = WCHAR(WINAPI*)(WCHAR);
  auto upcase = reinterpret_cast<Upcase>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlUpcaseUnicodeChar")));
  ASSERT_NE(upcase, nullptr);
  std::string differences;
  int count = 0;
  for (uint32_t unit = 0; unit < 0x10000; ++unit) {
    char16_t ours = builder::UpperCaseUnit(char16_t(unit));
    char16_t system = char16_t(upcase(WCHAR(unit)));
    if (ours != system && ++count <= 40) {
      char line[48];
      snprintf(line, sizeof line, " %04X:%04X/%04X", unsigned(unit), unsigned(ours), unsigned(system));
      differences += line;
    }
  }
  EXPECT_EQ(count, 0) << "unit:ours/system" << differences;
}
#endif

}  // namespace
