// The command-line rules: program name split off, leading -y taken as quiet mode.
#include <gtest/gtest.h>

#include <string>

#include "driver/CommandLine.h"

namespace {

std::u16string Units(const WideString& s) {
  return std::u16string(s.Ptr(), s.Ptr() + s.Length());
}
WideString Wide(const char16_t* s) {
  return WideString(reinterpret_cast<const WChar*>(s));
}

struct Case {
  const char* name;
  const char16_t* commandLine;
  const char16_t* programName;
  // What remains after both steps, the split and the removal of the quiet switch.
  const char16_t* switches;
  bool quiet;
};

// Quotes only keep a blank from ending the program name, so C:\a" b"\inst.exe becomes C:\a
// b\inst.exe. One leading -y is removed without looking at what follows it: -yes leaves es, and -y
// -y leaves the second.
const Case kCases[] = {
    {"no arguments", u"inst.exe", u"inst.exe", u"", false},
    {"empty line", u"", u"", u"", false},
    {"quoted path with a space, -y and /q", u"\"C:\\My Files\\inst.exe\" -y /q",
     u"C:\\My Files\\inst.exe", u"/q", true},
    {"blanks around upper-case -Y", u"inst.exe   -Y  \t", u"inst.exe", u"", true},
    {"-yes keeps es", u"inst.exe -yes", u"inst.exe", u"es", true},
    {"-y later stays", u"inst.exe /S -y", u"inst.exe", u"/S -y", false},
    {"second -y stays", u"inst.exe -y -y", u"inst.exe", u"-y", true},
    {"tab ends the name", u"inst.exe\t-y", u"inst.exe", u"", true},
    {"quotes inside the name are dropped", u"C:\\a\" b\"\\inst.exe /x", u"C:\\a b\\inst.exe", u"/x", false},
    {"quotes in the rest stay", u"inst.exe \"a b\"  c", u"inst.exe", u"\"a b\"  c", false},
    {"unterminated quote swallows the line", u"\"inst.exe -y", u"inst.exe -y", u"", false},
    {"carriage return is not a blank", u"inst.exe \r-y", u"inst.exe", u"\r-y", false},
    {"line feed is trimmed", u"inst.exe \n-y\n", u"inst.exe", u"", true},
    {"lone dash", u"inst.exe -", u"inst.exe", u"-", false},
};

TEST(CommandLineTest, SplitsProgramNameAndTakesQuietSwitch) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WideString name, rest;
    SplitOffProgramName(Wide(c.commandLine), name, rest);
    EXPECT_EQ(Units(name), std::u16string(c.programName));
    // This call edits rest in place, so the comparison of the switches has to come after it.
    const bool quiet = TakeQuietSwitch(rest);
    EXPECT_EQ(quiet, c.quiet);
    EXPECT_EQ(Units(rest), std::u16string(c.switches));
  }
}

// The split uses up just the one blank that ends the name: of the two blanks after inst.exe, one
// is still in the rest. The trimming seen in the table above is therefore the work of
// TakeQuietSwitch.
TEST(CommandLineTest, RestIsTakenUnchangedAfterTheFirstBlank) {
  WideString name, rest;
  SplitOffProgramName(Wide(u"inst.exe  -y  /q "), name, rest);
  EXPECT_EQ(Units(rest), std::u16string(u" -y  /q "));
}

}  // namespace
