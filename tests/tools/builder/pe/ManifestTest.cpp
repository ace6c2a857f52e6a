// The manifest checks and the requested execution level.
#include <gtest/gtest.h>

#include "tests/tools/builder/BuilderTestFiles.h"
#include "tests/tools/builder/pe/PeTestImages.h"
#include "tools/builder/pe/Manifest.h"

namespace {

using namespace builder;

// CheckManifest gives an empty string for a well-formed manifest and otherwise the reason. The
// cases compare only a part of the reason, and where a line number is expected it counts from 1.
TEST(BuilderResources, ManifestChecks) {
  struct Case {
    const char* name;
    std::string text;
    const char* reasonHas;  // nullptr: well-formed
  };
  const std::string kStub = builder_test::kStubManifest;
  // The cut inside a tag keeps 17 characters from publicKeyToken on: 14 for the name, two for the
  // equals sign and the opening quote, and one of the value. The quote is thus still open when the
  // text ends.
  const Case cases[] = {
      {"the stub's", kStub, nullptr},
      {"with BOM, comment and prefix",
       "\xEF\xBB\xBF<!-- x --><asmv1:assembly a='1'><![CDATA[<]]></asmv1:assembly>\n", nullptr},
      {"cut short", kStub.substr(0, kStub.find("  <description>")), "the element <assembly> is never closed"},
      {"cut inside a tag", kStub.substr(0, kStub.find("publicKeyToken") + 17), "has no closing quote"},
      {"mismatched end tag", "<assembly><dependency></assembly>", "line 1: end tag </assembly> does not match"},
      {"attribute without quotes", "<assembly>\n<a b=c/></assembly>", "line 2: the value of b is not quoted"},
      {"attribute twice", "<assembly x='1' x='2'/>", "appears twice"},
      {"two roots", "<assembly/><assembly/>", "a second root element"},
      {"text outside", "junk<assembly/>", "text outside the root"},
      {"other root", "<html></html>", "not <assembly>"},
      {"document type", "<!DOCTYPE assembly><assembly/>", "document type"},
      {"empty", "", "no root element"},
  };
  for (const Case& c : cases) {
    std::string why = CheckManifest(c.text);
    if (!c.reasonHas) EXPECT_EQ(why, "") << c.name;
    else EXPECT_NE(why.find(c.reasonHas), std::string::npos) << c.name << ": " << why;
  }
  EXPECT_TRUE(HasCommonControls6(kStub));
  std::string v5 = kStub;
  // Both versions are seven characters long, so nothing but the number changes. The name of the
  // controls is still there, which shows that the version counts as well.
  v5.replace(v5.find("6.0.0.0"), 7, "5.8.0.0");
  EXPECT_FALSE(HasCommonControls6(v5));
  EXPECT_FALSE(HasCommonControls6("<assembly/>"));
}

TEST(BuilderResources, ExecutionLevelIsSetOrReplaced) {
  const std::string kStub = builder_test::kStubManifest;
  std::string admin = SetExecutionLevel(kStub, "requireAdministrator");
  EXPECT_EQ(CheckManifest(admin), "");
  EXPECT_TRUE(HasCommonControls6(admin));
  EXPECT_NE(admin.find("  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"), std::string::npos) << admin;
  EXPECT_NE(admin.find("<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"),
            std::string::npos);
  // The end tag and its newline are 11 + 1 = 12 characters. The new block must go before the
  // root's end tag, and nothing may be added after it.
  EXPECT_EQ(admin.substr(admin.size() - 12), "</assembly>\n");
  // A second change replaces the level instead of adding another block.
  std::string invoker = SetExecutionLevel(admin, "asInvoker");
  EXPECT_EQ(invoker.find("requireAdministrator"), std::string::npos);
  // The search backwards from the first end tag finds the nearest trustInfo before it. If that is
  // also the first in the text, there is only one start tag before the end tag, so no second block
  // was put in front or nested.
  EXPECT_EQ(invoker.find("trustInfo"), invoker.rfind("trustInfo", invoker.find("</trustInfo>") - 1));
  // The old level has 20 characters and the new one 9, so the text must be exactly 11 shorter. Any
  // other added or lost character would show here.
  EXPECT_EQ(invoker.size(), admin.size() - std::string("requireAdministrator").size() + 9);
  // An element without a level attribute gets one; a root end tag on one line.
  EXPECT_EQ(SetExecutionLevel("<assembly><requestedExecutionLevel/></assembly>", "highestAvailable"),
            "<assembly><requestedExecutionLevel level=\"highestAvailable\"/></assembly>");
  std::string inline_ = SetExecutionLevel("<assembly></assembly>", "asInvoker");
  EXPECT_EQ(CheckManifest(inline_), "") << inline_;
  for (const char* level : {"asInvoker", "highestAvailable", "requireAdministrator"}) EXPECT_TRUE(IsExecutionLevel(level));
  EXPECT_FALSE(IsExecutionLevel("admin"));
}

// Attributes are found by name among the tag's attributes, never inside another
// attribute's value: there "level=" and "name=" are only text.
TEST(BuilderResources, AttributeNamesInsideValuesAreText) {
  struct Case {
    const char* name;
    std::string manifest;
    std::string levelSetTo;  // after SetExecutionLevel(manifest, "requireAdministrator")
    bool commonControls6;
  };
  const Case cases[] = {
      {"level= inside another value",
       "<assembly><requestedExecutionLevel uiAccess=\"false level='x'\" level=\"asInvoker\"/></assembly>",
       "<assembly><requestedExecutionLevel uiAccess=\"false level='x'\" level=\"requireAdministrator\"/></assembly>",
       false},
      {"name= inside another value",
       "<assembly><assemblyIdentity type=\"win32 name='Microsoft.Windows.Common-Controls'\" name=\"Other\" "
       "version=\"6.0.0.0\"/></assembly>",
       "", false},
      {"the real name after a look-alike value",
       "<assembly><assemblyIdentity type=\"a name='b'\" name=\"Microsoft.Windows.Common-Controls\" "
       "version=\"6.0.0.0\"/></assembly>",
       "", true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(CheckManifest(c.manifest), "") << c.name;
    if (!c.levelSetTo.empty()) {
      EXPECT_EQ(SetExecutionLevel(c.manifest, "requireAdministrator"), c.levelSetTo) << c.name;
    }
    EXPECT_EQ(HasCommonControls6(c.manifest), c.commonControls6) << c.name;
  }
}

}  // namespace
