// --depfile: its text as Ninja and Make read it, and a depfile that would
// overwrite what the build reads or writes refused before anything is written.
#include <gtest/gtest.h>

#include "tests/tools/builder/BuildFixture.h"
#include "tools/builder/story/DepFile.h"

namespace {

using builder_test::BuilderBuild;

// Checks the depfile text on its own first, then a whole build that writes one. In the text the
// target comes before the colon and each input stands on a continued line; a space or # gets a
// backslash and $ is doubled. The expected paths use forward slashes on Windows too, and
// /in/./b/../c comes out as /in/c.
TEST(BuilderDepFile, EscapesWhatADepfileWouldSplitOrExpand) {
#ifdef _WIN32
  const std::string text = builder::DepFileText("C:\\out dir\\a.exe", {"C:\\in\\#1.txt", "C:\\in\\$x"});
  EXPECT_EQ(text, "C:/out\\ dir/a.exe: \\\n  C:/in/\\#1.txt \\\n  C:/in/$$x\n");
#else
  const std::string text = builder::DepFileText("/out dir/a.exe", {"/in/#1.txt", "/in/$x", "/in/./b/../c"});
  EXPECT_EQ(text, "/out\\ dir/a.exe: \\\n  /in/\\#1.txt \\\n  /in/$$x \\\n  /in/c\n");
#endif
}

// The refused build comes first, so the missing installer and the unchanged config text show that
// it stopped before writing either. The same options then succeed once the depfile has a path of
// its own.
TEST_F(BuilderBuild, ADepfileNamesWhatTheBuildReadAndOverwritesNoInput) {
  builder::BuildOptions options = options_;
  options.depfile = options_.config;
  std::string error;
  std::vector<std::string> notes;
  EXPECT_FALSE(builder_test::BuildInstaller(options, &error, &notes));
  EXPECT_NE(error.find("which the build reads or writes"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(options.out));
  EXPECT_EQ(builder_test::ReadFile(options_.config), "Title=\"Korvane\"\nExecuteFile=\"readme.txt\"\n");

  options.depfile = scratch_ / "out/installer.d";
  ASSERT_TRUE(builder_test::BuildInstaller(options, &error, &notes)) << error;
  std::string depfile = builder_test::ReadFile(options.depfile);
  // The colon pins installer.exe as the target; the other names are matched as parts of longer
  // paths.
  for (const char* name : {"installer.exe:", "stub.exe", "setup.txt", "payload/readme.txt", "payload/bin/node.exe",
                           "payload/cache/empty"})
    EXPECT_NE(depfile.find(name), std::string::npos) << name << " in\n" << depfile;
}

}  // namespace
