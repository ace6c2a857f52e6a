// Scratch files of a build that was killed outright: which names are scratch
// files and whose, and the next build removing those of ended builds only.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "tests/tools/builder/BuildFixture.h"
#include "tools/builder/support/StaleScratch.h"

namespace {

using builder_test::BuilderBuild;
using builder_test::WriteFile;

TEST(BuilderStaleScratch, NamesOfScratchFilesAndTheirOwners) {
  struct Case {
    const char* name;
    bool scratch;
    uint64_t pid;
  };
  const Case cases[] = {
      {"setup.exe.archive-4242-0", true, 4242},
      {"setup.exe.archive-4242-0.part3", true, 4242},          // the writer's pieces
      {"setup.exe.partial-17-2.signed-17-3", true, 17},        // the signed copy
      {"setup.exe.partial-17-2", true, 17},
      {"setup.exe.archive-4242-0.part3.call", true, 4242},     // a piece's call file
      {"setup.exe.archive-4242-0.part0.rc", true, 4242},
      {"setup.exe.archive-4242-0.part1.alt", true, 4242},      // a piece's BCJ2 trial
      {"setup.exe.archive-4242-0.part1.alt.jump", true, 4242},
      {"setup.exe.archive-4242-0.header", true, 4242},         // the header's stream
      {"setup.exe.archive-4242-0.headers", false, 0},
      {"setup.exe.archive-4242-0.part1.alternative", false, 0},
      {"setup.exe.archive-4242-0.calls", false, 0},
      {"setup.exe.archive-2023-01.txt", false, 0},             // a builder tag, then a user's own ending
      {"setup.exe.partial-17-2.old", false, 0},
      {"setup.exe.archive-4242-0.part", false, 0},
      {"setup.exe", false, 0},
      {"setup.exe.archive", false, 0},
      {"setup.exe.archive-4242", false, 0},
      {"setup.exe.archive-x-0", false, 0},
      {"setup.exe.archive-4242-0x", false, 0},
      {"setup.exe.Archive-4242-0", false, 0},                  // not a tag the builder writes
      {"setup.exe.backup-2023-01.txt", false, 0},              // a user's own file, shaped alike
      {"setup.exe.backup-2023-01", false, 0},
      {"setup.exe.archiveold-4242-0", false, 0},               // a tag only starts like one
      {"other.exe.archive-4242-0", false, 0},
      {"setup.exe.bak", false, 0},
      {"setup.exe.1-2-3", false, 0},
      {"setup.exe.archive-030769-1", false, 0},                // numbers as the builder writes them:
      {"setup.exe.archive-30769-01", false, 0},                // no leading zero,
      {"setup.exe.archive-0-1", false, 0},                     // no process 0,
      {"setup.exe.archive-4294967296-0", false, 0},            // no process id past 32 bits
      {"setup.exe.archive-99999999999999999999999-0", false, 0},
      {"setup.exe.archive-4294967295-0", true, 4294967295u},
      {"setup.exe.archive-17-4294967296", false, 0},
      {"setup.exe.archive-17-0.part07", false, 0},
      {"setup.exe.archive-17-0.part12", true, 17},
      {"setup.exe.partial-17-2.signed-017-3", false, 0},
      {"setup.exe.partial-17-2.partial-x", false, 0},
  };
  for (const Case& c : cases) {
    uint64_t pid = 0;
    EXPECT_EQ(builder::ScratchFileOwner("out/setup.exe", c.name, &pid), c.scratch) << c.name;
    if (c.scratch) {
      EXPECT_EQ(pid, c.pid) << c.name;
    }
  }
  EXPECT_FALSE(builder::ProcessIsAlive(999999999));
}

// A build killed with SIGKILL left its scratch files; the next build removes
// them, but never those of a build that still runs, nor other files.
TEST_F(BuilderBuild, TheNextBuildRemovesScratchFilesOfEndedBuilds) {
  // Each with what the builder writes there first: the archive's placeholder
  // or its signature header, the stub's "MZ", a piece's own bytes, nothing yet.
  const std::pair<std::string, std::string> dead[] = {
      {"installer.exe.archive-999999999-0", std::string(32, '\0') + "left over"},
      {"installer.exe.archive-999999999-2", "7z\xBC\xAF\x27\x1C\x00\x04"},
      {"installer.exe.archive-999999999-0.part1", "left over"},
      {"installer.exe.partial-999999999-1", "MZ left over"},
      {"installer.exe.partial-999999999-3", ""},
      {"installer.exe.partial-999999999-4.signed-999999999-5", "M"}};
  for (const auto& [name, bytes] : dead) WriteFile(scratch_ / "out" / name, bytes);
  WriteFile(scratch_ / "out/installer.exe.notes", "mine");
  WriteFile(scratch_ / "out/installer.exe.backup-999999999-01.txt", "mine too, named like scratch");
  // Named exactly like scratch, but not what the builder writes there.
  WriteFile(scratch_ / "out/installer.exe.partial-999999-0", "my release notes");
  WriteFile(scratch_ / "out/installer.exe.archive-999999-0", "PK\x03\x04 my own archive");
  std::vector<std::string> expected = {"installer.exe", "installer.exe.notes", "installer.exe.backup-999999999-01.txt",
                                       "installer.exe.partial-999999-0", "installer.exe.archive-999999-0"};
#ifndef _WIN32
  const std::string live = "installer.exe.partial-" + std::to_string(getppid()) + "-0";
  WriteFile(scratch_ / "out" / live, "MZ, a build at work");
  expected.push_back(live);
#endif
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(builder_test::BuildInstaller(options_, &error, &notes)) << error;
  std::vector<std::string> left = OutputFolder();
  std::sort(left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
#ifndef _WIN32
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find(live + " belongs to a build still running (process " + std::to_string(getppid())),
            std::string::npos)
      << notes[0];
#endif
}

}  // namespace
