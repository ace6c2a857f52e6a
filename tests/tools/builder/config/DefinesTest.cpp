// ${NAME} in the config text: replaced before the text is checked, with the
// faults named by line.
#include <gtest/gtest.h>

#include "tools/builder/config/Defines.h"

namespace {

TEST(BuilderDefines, ReplacesNamesAndRefusesWhatIsNotDefined) {
  const builder::ConfigDefines defines = {{"VERSION", "19.0"}, {"TITLE", "Korvane \"Node\""}, {"EMPTY", ""}};
  struct Case {
    const char* text;
    const char* expanded;  // null: refused
    const char* errorHas;
  };
  const Case cases[] = {
      {"Title=\"${TITLE} ${VERSION}\"\n", "Title=\"Korvane \\\"Node\\\" 19.0\"\n", nullptr},
      {"A=\"${EMPTY}\"\nB=\"${VERSION}${VERSION}\"", "A=\"\"\nB=\"19.019.0\"", nullptr},
      {"A=\"$${VERSION} $$ $x ${VERSION}\"", "A=\"${VERSION} $$ $x 19.0\"", nullptr},  // $${ is a literal ${
      {"A=\"$\"", "A=\"$\"", nullptr},
      {"A=\"1\"\nB=\"${NAME}\"\n", nullptr, "setup.txt:2: ${NAME} is not defined: give --define NAME=VALUE"},
      {"A=\"${VERSION\"\nB=\"}\"\n", nullptr, "setup.txt:1: \"${\" without its \"}\" on the same line"},
      {"\n\nA=\"${1X}\"", nullptr, "setup.txt:3: \"${1X}\" is not a variable name"},
      {"A=\"${version}\"", nullptr, "${version} is not defined"},  // names keep their case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    builder::Diagnostics d;
    std::string text = c.text;
    bool ok = builder::ExpandDefines("setup.txt", defines, &text, &d);
    EXPECT_EQ(ok, c.expanded != nullptr) << d.FirstError();
    if (c.expanded) {
      EXPECT_EQ(text, c.expanded);
    } else {
      EXPECT_NE(d.FirstError().find(c.errorHas), std::string::npos) << d.FirstError();
    }
  }
  // A define the text never uses is likely misspelt there or on the command line.
  builder::Diagnostics d;
  std::string text = "A=\"${VERSION}\"";
  ASSERT_TRUE(builder::ExpandDefines("setup.txt", defines, &text, &d));
  ASSERT_EQ(d.Warnings().size(), 2u);
  EXPECT_EQ(d.Warnings()[0], "setup.txt: --define TITLE is not used (no ${TITLE})");
}

// A value means itself wherever it stands: in a quoted value it is escaped
// as the stub reads escapes, so it can neither end that value and add keys nor
// lose a backslash; outside one a quote in it is refused, naming the define.
TEST(BuilderDefines, AValueCannotAddKeys) {
  const builder::ConfigDefines defines = {{"T", "x\" RunProgram=\"evil.exe"},
                                          {"DIR", "\\\\server\\share\\"},
                                          {"NL", "a\\nb"},
                                          {"KEY", "Title"},
                                          {"PLAIN", "Setup 1.0"}};
  struct Case {
    const char* what;
    const char* text;
    const char* expanded;  // null: refused
  };
  const Case cases[] = {
      {"a quote ends no value", "Title=\"${T}\"", "Title=\"x\\\" RunProgram=\\\"evil.exe\""},
      {"a trailing backslash escapes no quote", "Directory=\"${DIR}\"", "Directory=\"\\\\\\\\server\\\\share\\\\\""},
      {"backslash-n stays two characters", "Title=\"${NL}\"", "Title=\"a\\\\nb\""},
      {"after an escaped quote still in the value", "Title=\"\\\"${T}\"", "Title=\"\\\"x\\\" RunProgram=\\\"evil.exe\""},
      {"a second value on the line", "A=\"1\" B = \n \"${DIR}\"", "A=\"1\" B = \n \"\\\\\\\\server\\\\share\\\\\""},
      {"as a key, as it stands", "${KEY}=\"${PLAIN}\"", "Title=\"Setup 1.0\""},
      {"in a comment, as it stands", "; made for ${T}\nA=\"${PLAIN}\"", "; made for x\" RunProgram=\"evil.exe\nA=\"Setup 1.0\""},
      {"a quote outside a value", "Title=${T}", nullptr},
      {"a quote in a key", "${T}=\"1\"", nullptr},
      {"after a closed value", "A=\"1\"${T}", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    builder::Diagnostics d;
    std::string text = c.text;
    bool ok = builder::ExpandDefines("setup.txt", defines, &text, &d);
    ASSERT_EQ(ok, c.expanded != nullptr) << d.FirstError();
    if (c.expanded) {
      EXPECT_EQ(text, c.expanded);
    } else {
      EXPECT_NE(d.FirstError().find("setup.txt:1: the value of --define T holds a \" and ${T} stands outside a "
                                    "quoted value"),
                std::string::npos)
          << d.FirstError();
    }
  }
}

TEST(BuilderDefines, ParsesTheArgument) {
  std::pair<std::string, std::string> define;
  builder::Diagnostics d;
  ASSERT_TRUE(builder::ParseDefineArgument("_V2=a=b", &define, &d)) << d.FirstError();
  EXPECT_EQ(define, (std::pair<std::string, std::string>{"_V2", "a=b"}));
  for (const char* bad : {"V", "=x", "2V=x", "V-1=x", "V=a\nb"}) {
    builder::Diagnostics refused;
    EXPECT_FALSE(builder::ParseDefineArgument(bad, &define, &refused)) << bad;
  }
}

}  // namespace
