// The builder's config check: the stub's own parser decides, the builder names
// the line of the first fault so the author can find it.
#include <gtest/gtest.h>

#include "tools/builder/config/ConfigCheck.h"
#include "tools/builder/support/Text.h"

namespace {

using builder::CheckConfigText;

// Runs config texts through CheckConfigText and compares the verdict, the line and reason of a
// fault, the parsed pairs and the warnings. A refused text yields one line number, counted from 1,
// and a reason. An accepted text yields its pairs in file order, and warnings that leave the
// verdict at ok.
struct FaultCase {
  const char* name;
  std::string text;
  unsigned line;
  const char* reasonHas;
};

TEST(BuilderConfigCheck, NamesTheLineOfTheFirstFault) {
  const FaultCase cases[] = {
      {"missing closing quote", "Title=\"a\"\n\nBeginPrompt=\"Go on?\n", 3, "no closing double quote"},
      {"missing equals sign", "Title=\"a\"\nProgress \"no\"\n", 2, "expected \"=\""},
      {"unquoted value", "; comment\nTitle=a\n", 2, "must start with a double quote"},
      {"equals where a key begins", "Title=\"a\"\n =\"b\"\n", 2, "key is missing"},
      {"text ends after the key", "Title=\"a\"\n\nRunProgram", 3, "ends after the key"},
      {"text ends after the equals sign", "Title=\n\n", 1, "ends after \"=\""},
      // The comment swallows the rest of its line, so the fault is on line 3.
      {"comment hides the equals sign", "Title ;=\"x\"\n\n\"y\"\n", 3, "expected \"=\""},
      {"lone continuation byte in a value", "Title=\"a\"\nBeginPrompt=\"ok\nline \x80 two\"\n", 3,
       "not valid UTF-8"},
      {"byte FE in a key", "Title=\"a\"\n\xFEKey=\"b\"\n", 2, "key is not valid UTF-8"},
      {"truncated sequence at the end of a value", "Title=\"caf\xC3\"\n", 1, "not valid UTF-8"},
      {"escaped quote does not close", "Title=\"a\\\"\n", 1, "no closing double quote"},
      // The quote missing on line 1 shows only on line 2, where the next one makes nonsense.
      {"quote missing, found a line later", "Title=\"abc\nProgress=\"no\"\n", 1,
       "the value of \"Title\" has no closing double quote on its line; it runs on to line 2, where: the text ends "
       "after the key"},
      {"value over two lines, a fault further on", "BeginPrompt=\"one\ntwo\"\n\nProgress \"no\"\n", 4,
       "expected \"=\" after the key \"Progress\""},
  };
  for (const FaultCase& c : cases) {
    builder::ConfigCheckResult r = CheckConfigText(c.text);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.line, c.line) << c.name;
    EXPECT_NE(r.reason.find(c.reasonHas), std::string::npos) << c.name << ": " << r.reason;
  }
}

TEST(BuilderConfigCheck, AcceptsWhatTheStubAcceptsAndShowsThePairsAsItReadsThem) {
  // Loose but valid layout: CRLF line ends, spaces around "=", a value on the line after its "=",
  // a line break inside a value, and Progress directly behind a closing quote.
  std::string text =
      "; installer settings\r\n"
      "Title = \"Korvane \xE2\x80\x93 Render\"\r\n"
      "BeginPrompt=\n  \"Install?\nReally?\"Progress=\"No\"\n"
      "RunProgram=\"%%T\\app.exe \\\"x\\\" \\q\"\n"
      "Extra=\"\xF0\x9F\x98\x80\"\n";
  builder::ConfigCheckResult r = CheckConfigText(text);
  ASSERT_TRUE(r.ok) << r.line << ": " << r.reason;
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Title", "Korvane \xE2\x80\x93 Render"},
      {"BeginPrompt", "Install?\nReally?"},
      {"Progress", "No"},
      {"RunProgram", "%%T\\app.exe \"x\" \\q"},
      {"Extra", "\xF0\x9F\x98\x80"},
  };
  // Only the escaped quotes change in RunProgram: \"x\" becomes "x", while \a and \q keep their
  // backslash and %%T stays unexpanded.
  EXPECT_EQ(r.pairs, expected);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find("unknown key \"Extra\""), std::string::npos);
}

TEST(BuilderConfigCheck, WarnsAboutKeysTheStubWillNeverFind) {
  builder::ConfigCheckResult r =
      CheckConfigText("\xEF\xBB\xBFTitle=\"a\"\ntitle=\"b\"\nProgress=\"no\"\nProgress=\"yes\"\n");
  ASSERT_TRUE(r.ok);
  // Exactly three: the mark glued to the first key must not also bring an unknown-key warning for
  // Title.
  ASSERT_EQ(r.warnings.size(), 3u);
  EXPECT_NE(r.warnings[0].find("byte-order mark"), std::string::npos) << r.warnings[0];
  EXPECT_NE(r.warnings[1].find("\"title\""), std::string::npos) << r.warnings[1];
  EXPECT_NE(r.warnings[2].find("uses the first one"), std::string::npos) << r.warnings[2];
}

}  // namespace
