// A file in the temporary folder still held open at clean-up: the package
// (FaultHolder.cpp) leaves a grandchild that runs from the temporary folder and
// holds data\held.txt open without any sharing, then exits. The stub's removal
// meets that file; the run must still end normally, and nothing outside the
// temporary folder may be touched. What the stub leaves behind is recorded.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/FaultKit.h"

namespace e2e {
namespace fault {
namespace {

using archive_writer::ArchiveWriter;
using archive_writer::ItemInfo;

// Files that belong to others next to the stub's folder, with their bytes.
struct Bystanders {
  std::vector<std::pair<std::wstring, std::string>> files;

  void Add(const std::wstring& path, const std::string& bytes, DWORD attributes = 0) {
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    if (attributes) SetFileAttributesW(path.c_str(), attributes);
    files.emplace_back(path, bytes);
  }
  void ExpectUntouched() const {
    for (const auto& f : files) {
      std::string now;
      EXPECT_TRUE(ReadFileBytes(f.first, &now)) << Narrow(f.first) << " is gone";
      EXPECT_EQ(now, f.second) << Narrow(f.first) << " changed";
    }
  }
};

TEST(FaultHeldFile, FileHeldOpenAtCleanUpEndsNormallyAndTouchesNothingElse) {
  Sandbox box;
  std::string archive = MakeArchive(box, [](ArchiveWriter& w) {
    ASSERT_TRUE(w.AddFileFromPath("holder.exe", ToUtf8(HolderPackagePath()), ItemInfo::With(FILE_ATTRIBUTE_ARCHIVE, 0)));
    w.AddFile("data/held.txt", "held by the grandchild\r\n", 24);
    w.AddFile("data/other.txt", "next to it\r\n", 12);
    w.AddFile("a/b/c.txt", "elsewhere\r\n", 11);
    w.AddFile("readme.txt", "top\r\n", 5);
  });
  ASSERT_FALSE(archive.empty());
  std::wstring exe = box.WriteInstaller(L"held.exe",
                                        InstallerLayout::WithConfig("RunProgram=\"holder.exe\"\n", archive));
  ASSERT_FALSE(exe.empty());

  // Other programs' files in the same TMP (one read-only, one in a folder with a
  // name like the stub's) and next to the installer.
  Bystanders others;
  others.Add(box.Temp() + L"\\someone-else.tmp", "not the stub's");
  others.Add(box.Temp() + L"\\read-only.tmp", "read-only", FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(CreateDirectoryW((box.Temp() + L"\\7zS00000000").c_str(), nullptr));
  others.Add(box.Temp() + L"\\7zS00000000\\inner.txt", "an older run's folder");
  others.Add(box.Work() + L"\\neighbour.txt", "next to the installer");

  const std::wstring report = box.Root() + L"\\holder.txt";
  Scenario scenario;
  scenario.environment.push_back({L"FAULT_HOLDER_OUT", report});
  scenario.environment.push_back({L"FAULT_HOLD_MS", L"10000"});
  RunRecord r = box.Run(exe, scenario);
  SCOPED_TRACE(Narrow(r.Describe()));
  std::string holder;
  ReadFileBytes(report, &holder);
  EXPECT_EQ(holder, "ready=1\n") << "the grandchild did not hold the file";

  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_TRUE(r.MessageBoxes().empty());
  EXPECT_LT(r.elapsedMs, 10000u) << "the stub waited for the grandchild";
  others.ExpectUntouched();

  // Left behind: the stub's own folder, and only that.
  std::vector<std::wstring> stubFolders;
  for (const auto& name : r.leftovers)
    if (IsStubTempFolderName(name) && name != L"7zS00000000") stubFolders.push_back(name);
  ASSERT_EQ(stubFolders.size(), 1u);
  std::vector<std::wstring> expectedTmp{L"7zS00000000", L"read-only.tmp", L"someone-else.tmp", stubFolders[0]};
  std::sort(expectedTmp.begin(), expectedTmp.end());
  EXPECT_EQ(r.leftovers, expectedTmp);
  EXPECT_EQ(ListFolder(box.Work()), (std::vector<std::wstring>{L"held.exe", L"neighbour.txt"}));
  const std::wstring left = box.Temp() + L"\\" + stubFolders[0];
  std::vector<std::wstring> leftTree = ListTree(left);
  EXPECT_NE(std::find(leftTree.begin(), leftTree.end(), L"data\\held.txt"), leftTree.end());

  Tally tally("file held open at clean-up");
  tally.Add(OutcomeLabel(r));
  std::string names;
  for (const auto& n : leftTree) names += Narrow(n) + " ";
  tally.Note("left in " + Narrow(stubFolders[0]) + ": " + names);
  tally.Note("run " + std::to_string(r.elapsedMs) + " ms; bystanders untouched");
  tally.Print();

  // Once the grandchild is gone (the bench ends every process the run started),
  // the rest can be removed.
  EXPECT_TRUE(RemoveTreeWithin(left, 15000));
}

}  // namespace
}  // namespace fault
}  // namespace e2e
