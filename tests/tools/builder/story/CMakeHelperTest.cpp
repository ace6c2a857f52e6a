// add_installer() in a CMake project of its own: the installer is built again
// when any file the builder read changes, the files OPTIONS name and the lines
// of an @FILE included, and only then.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/tools/builder/BuilderTestFiles.h"

namespace {

namespace fs = std::filesystem;
using builder_test::ReadFile;
using builder_test::WriteFile;

// Drives the real cmake through a shell and tells from the build's printed text whether the
// builder ran. The test writes a small project into the scratch folder, configures it once per
// generator, then follows every file change with two builds: the first must run the builder, the
// second must not. Both generators share one source folder, so what the first round leaves there
// is the starting state of the second.
class CMakeHelper : public ::testing::Test {
 protected:
  // Runs a command line in the shell, its output kept; the exit code.
  int Run(const std::string& command, std::string* output) {
    fs::path log = scratch_ / "run.log";
    // The log is overwritten by each call, so the output holds this command's text alone, with
    // stderr merged in.
    int status = std::system((command + " >'" + log.string() + "' 2>&1").c_str());
    *output = ReadFile(log);
    // A shell that could not be started or was ended by a signal gives -1, which cannot pass for
    // the 0 that callers expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Whether a build of the project in build ran the builder.
  bool BuildRanTheBuilder(const fs::path& build) {
    std::string output;
    EXPECT_EQ(Run(std::string(CMAKE_EXE) + " --build '" + build.string() + "'", &output), 0) << output;
    // Has to match the text printed for the target named app, or every check that expects a
    // rebuild fails.
    return output.find("Building the installer app") != std::string::npos;
  }

  builder_test::ScratchFolder scratch_;
};

TEST_F(CMakeHelper, FilesNamedInOptionsMakeTheInstallerAgain) {
  const fs::path src = scratch_ / "src";
  WriteFile(src / "stub.exe", builder_test::FakeStub());
  WriteFile(src / "payload/readme.txt", "Korvane\n");
  WriteFile(src / "payload/notes.txt", "notes\n");
  WriteFile(src / "config.txt", "ExecuteFile=\"readme.txt\"\n");
  WriteFile(src / "list.txt", "readme.txt\n");
  WriteFile(src / "app.ico", builder_test::MakeIcon({16}));
  WriteFile(src / "app.manifest", builder_test::kStubManifest);
  WriteFile(src / "more.rsp", "--manifest\n" + (src / "app.manifest").string() + "\n");
  WriteFile(src / "CMakeLists.txt",
            "cmake_minimum_required(VERSION 3.16)\n"
            "project(helper NONE)\n"
            "set(INSTALLER_BUILDER_EXECUTABLE \"" BUILDER_EXE "\")\n"
            "include(\"" PROJECT_TOP_DIR "/cmake/InstallerBuilder.cmake\")\n"
            "add_installer(app PAYLOAD payload CONFIG config.txt STUB stub.exe\n"
            "  OPTIONS --files ${CMAKE_CURRENT_SOURCE_DIR}/list.txt --icon ${CMAKE_CURRENT_SOURCE_DIR}/app.ico\n"
            "          @${CMAKE_CURRENT_SOURCE_DIR}/more.rsp)\n");
  int round = 0;
  for (const char* generator : {"Ninja", "Unix Makefiles"}) {
    SCOPED_TRACE(generator);
    const fs::path build = scratch_ / (std::string("build ") + generator);
    std::string output;
    ASSERT_EQ(Run(std::string(CMAKE_EXE) + " -S '" + src.string() + "' -B '" + build.string() + "' -G '" + generator +
                      "'",
                  &output),
              0)
        << output;
    ASSERT_TRUE(BuildRanTheBuilder(build));
    ASSERT_TRUE(fs::exists(build / "app.exe"));
    // With nothing changed the builder must stay idle; otherwise the rebuilds expected below would
    // prove nothing about the changed file.
    EXPECT_FALSE(BuildRanTheBuilder(build));

    const std::string n = std::to_string(++round);
    struct Change {
      const char* what;
      fs::path file;
      std::string text;
    };
    // The texts depend on the round so that round 2 differs from what round 1 left: the list drops
    // notes.txt again, the icon's second size goes from 32 to 48, and the manifest gains two
    // newlines instead of one. The rewritten @FILE keeps naming the manifest.
    const Change changes[] = {
        {"the --files list", src / "list.txt", round == 1 ? "readme.txt\nnotes.txt\n" : "readme.txt\n"},
        {"the --icon", src / "app.ico", builder_test::MakeIcon({16, 16 * (round + 1)})},
        {"a file the @FILE names", src / "app.manifest", builder_test::kStubManifest + std::string(round, '\n')},
        {"the @FILE", src / "more.rsp", "--manifest\n" + (src / "app.manifest").string() + "\n--level\n" + n + "\n"},
        {"a payload file", src / "payload/readme.txt", "Korvane Render Node " + n + "\n"},
        {"the config", src / "config.txt", "Title=\"Korvane " + n + "\"\nExecuteFile=\"readme.txt\"\n"},
    };
    for (const Change& c : changes) {
      SCOPED_TRACE(c.what);
      WriteFile(c.file, c.text);
      EXPECT_TRUE(BuildRanTheBuilder(build));
      EXPECT_FALSE(BuildRanTheBuilder(build));
    }
  }
}

}  // namespace
