// Sizes and shapes at the edges: 10,000 small files, a tree 30 folders deep,
// item paths just below and above the classic 260-character limit, and Unicode
// and blanks in the installer's own path and in TMP. The package is the probe,
// which lists the tree it finds; every run must leave TMP empty, and no run may
// write anything outside its temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "tests/e2e/FaultKit.h"

namespace e2e {
namespace fault {
namespace {

using archive_writer::ArchiveWriter;
using archive_writer::ItemInfo;
using archive_writer::MethodChain;

const char kConfig[] = "Title=\"Fault scale\"\n";  // no RunProgram: setup.exe

bool AddProbe(ArchiveWriter& w) {
  return w.AddFileFromPath("setup.exe", ToUtf8(ProbePath()), ItemInfo::With(FILE_ATTRIBUTE_ARCHIVE, 0));
}

struct ProbeRun {
  RunRecord record;
  std::vector<ProbeReport> probes;
};

ProbeRun RunWithProbe(const Sandbox& box, const std::wstring& exe, Scenario scenario,
                      const std::wstring& tempRoot = std::wstring()) {
  ProbeRun run;
  std::wstring report = box.Root() + L"\\probe.txt";
  DeleteFileW(report.c_str());
  scenario.environment.push_back({L"E2E_PROBE_OUT", report});
  if (tempRoot.empty()) {
    run.record = box.Run(exe, scenario);
  } else {
    scenario.currentFolder = box.Work();
    run.record = RunInstaller(exe, tempRoot, scenario);
  }
  ReadProbeReports(report, &run.probes);
  return run;
}

void ExpectCleanSuccess(const ProbeRun& run) {
  EXPECT_TRUE(run.record.started) << run.record.startError;
  EXPECT_FALSE(run.record.timedOut);
  EXPECT_EQ(run.record.exitCode, 0u);
  EXPECT_TRUE(run.record.MessageBoxes().empty());
  EXPECT_EQ(run.record.TempFoldersSeen().size(), 1u);
  EXPECT_TRUE(run.record.leftovers.empty());
  EXPECT_EQ(run.probes.size(), 1u);
}

bool Lists(const ProbeReport& p, const std::wstring& name) {
  return std::find(p.files.begin(), p.files.end(), name) != p.files.end();
}

TEST(FaultScale, TenThousandSmallFilesAreExtractedAndRemoved) {
  Sandbox box;
  std::string archive = MakeArchive(box, [](ArchiveWriter& w) {
    ASSERT_TRUE(AddProbe(w));
    for (int i = 0; i < 10000; ++i) {
      std::string data = "file " + std::to_string(i) + "\r\n";
      char name[32];
      snprintf(name, sizeof name, "d%02d/f%04d.txt", i / 100, i % 100);
      w.AddFile(name, data.data(), data.size());
    }
  });
  ASSERT_FALSE(archive.empty());
  std::wstring exe = box.WriteInstaller(L"many.exe", InstallerLayout::WithConfig(kConfig, archive));
  Scenario scenario;
  scenario.timeoutMs = 600000;
  ProbeRun run = RunWithProbe(box, exe, scenario);
  SCOPED_TRACE(Narrow(run.record.Describe()));
  ExpectCleanSuccess(run);
  ASSERT_EQ(run.probes.size(), 1u);
  EXPECT_EQ(run.probes[0].files.size(), 10000u + 100u + 1u);  // files, folders, setup.exe
  EXPECT_TRUE(Lists(run.probes[0], L"d99\\f0099.txt"));
  Tally tally("10,000 small files");
  tally.Add(OutcomeLabel(run.record));
  tally.Note("archive " + std::to_string(archive.size()) + " bytes; run " +
             std::to_string(run.record.elapsedMs) + " ms; entries the package saw " +
             std::to_string(run.probes.empty() ? 0 : run.probes[0].files.size()));
  tally.Print();
}

TEST(FaultScale, TreeThirtyFoldersDeepIsExtractedAndRemoved) {
  Sandbox box;
  std::string path;
  for (int level = 1; level <= 30; ++level) {
    char part[16];
    snprintf(part, sizeof part, "level%02d", level);
    path += std::string(part) + "/";
  }
  std::string archive = MakeArchive(box, [&](ArchiveWriter& w) {
    ASSERT_TRUE(AddProbe(w));
    std::string at;
    for (int level = 1; level <= 30; ++level) {
      char part[16];
      snprintf(part, sizeof part, "level%02d/", level);
      at += part;
      std::string data = "depth " + std::to_string(level);
      w.AddFile(at + "here.txt", data.data(), data.size());
    }
  });
  ASSERT_FALSE(archive.empty());
  std::wstring exe = box.WriteInstaller(L"deep.exe", InstallerLayout::WithConfig(kConfig, archive));
  ProbeRun run = RunWithProbe(box, exe, Scenario());
  SCOPED_TRACE(Narrow(run.record.Describe()));
  ExpectCleanSuccess(run);
  ASSERT_EQ(run.probes.size(), 1u);
  std::wstring deepest = FromUtf8(path + "here.txt");
  std::replace(deepest.begin(), deepest.end(), L'/', L'\\');
  EXPECT_TRUE(Lists(run.probes[0], deepest));
  EXPECT_EQ(run.probes[0].files.size(), 30u + 30u + 1u);
  Tally tally("tree 30 folders deep");
  tally.Add(OutcomeLabel(run.record));
  tally.Note("deepest item path " + std::to_string(deepest.size()) + " characters; run " +
             std::to_string(run.record.elapsedMs) + " ms");
  tally.Print();
}

// The full path the stub writes is TMP, a backslash, "7zS" and eight digits, a
// backslash and the item path. Each row names the length of that full path (or
// of one component), so the item path is sized from the sandbox's TMP.
struct LengthCase {
  const char* name;
  size_t fullPath;      // length of the output file's full path; 0: use component
  size_t component;     // length of one name component
};

const LengthCase kLengthCases[] = {
    {"full path 258", 258, 0},     {"full path 259 (MAX_PATH - 1)", 259, 0},
    {"full path 260 (MAX_PATH)", 260, 0}, {"full path 261", 261, 0},
    {"full path 300", 300, 0},     {"full path 600", 600, 0},
    {"component 255", 0, 255},     {"component 256", 0, 256},
};

// An item path of `length` characters made of components of 200 and a last
// name of 5 to 205 ("x...x.txt"): the remainder never gets too short for the
// name, whatever the sandbox's TMP length leaves over.
std::string ItemPathOfLength(size_t length) {
  std::string path;
  char letter = 'a';
  while (length > 205) {
    path += std::string(200, letter++) + "/";
    length -= 201;
  }
  return path + std::string(length - 4, 'x') + ".txt";
}

TEST(FaultScale, ItemPathsAroundTheLengthLimitExtractOrFailCleanly) {
  Tally tally("item paths around the length limit");
  for (const LengthCase& c : kLengthCases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    const size_t folderLength = box.Temp().size() + 1 + 11;
    ASSERT_GT(c.fullPath ? c.fullPath : folderLength + 10, folderLength + 6)
        << "the sandbox's TMP is too long for this case: " << Narrow(box.Temp());
    std::string item = c.fullPath ? ItemPathOfLength(c.fullPath - folderLength - 1)
                                  : "long/" + std::string(c.component - 4, 'y') + ".txt";
    const size_t fullLength = folderLength + 1 + item.size();
    std::string archive = MakeArchive(box, [&](ArchiveWriter& w) {
      ASSERT_TRUE(AddProbe(w));
      ASSERT_TRUE(w.AddFile(item, "long name", 9));
    });
    ASSERT_FALSE(archive.empty());
    std::wstring exe = box.WriteInstaller(L"long.exe", InstallerLayout::WithConfig(kConfig, archive));
    ProbeRun run = RunWithProbe(box, exe, Scenario());
    SCOPED_TRACE(Narrow(run.record.Describe()));
    EXPECT_TRUE(run.record.started);
    EXPECT_FALSE(run.record.timedOut);
    EXPECT_TRUE(run.record.leftovers.empty());
    auto boxes = run.record.MessageBoxes();
    if (run.record.exitCode == 0) {
      ASSERT_EQ(run.probes.size(), 1u);
      std::wstring wanted = FromUtf8(item);
      std::replace(wanted.begin(), wanted.end(), L'/', L'\\');
      EXPECT_TRUE(Lists(run.probes[0], wanted)) << "extracted under another name";
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_EQ(run.record.exitCode, 1u);
      EXPECT_TRUE(run.probes.empty());
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(NotInMessageTable(*boxes[0]), L"") << Narrow(boxes[0]->Describe());
    }
    // Nothing written anywhere else in the sandbox: work/ holds the installer
    // (and the probe's report), the root nothing new.
    std::vector<std::wstring> work = ListFolder(box.Work());
    EXPECT_EQ(work, std::vector<std::wstring>{L"long.exe"});
    std::vector<std::wstring> root = ListFolder(box.Root());
    root.erase(std::remove(root.begin(), root.end(), L"probe.txt"), root.end());
    EXPECT_EQ(root, (std::vector<std::wstring>{L"tmp", L"work"}));
    tally.Add(std::string(c.name) + " (this run " + std::to_string(fullLength) + "): " +
              OutcomeLabel(run.record));
  }
  tally.Print();
}

// Unicode letters and blanks in the installer's own path, and in TMP.
TEST(FaultScale, UnicodeAndBlanksInTheInstallerPathAndInTmp) {
  const wchar_t kOdd[] = L"Inst\u00e4ller \u0444\u043e\u043b\u0434\u0435\u0440 \u65e5\u672c \u20ac \U0001F600";
  Tally tally("Unicode and blanks in paths");
  for (bool inTmp : {false, true}) {
    SCOPED_TRACE(inTmp ? "in TMP" : "in the installer path");
    Sandbox box;
    std::string archive = MakeArchive(box, [](ArchiveWriter& w) {
      ASSERT_TRUE(AddProbe(w));
      w.AddFile(u"d\u00e4ta/r\u00e9ad me.txt", "x", 1);
    });
    std::wstring folder = inTmp ? box.Work() : box.Work() + L"\\" + kOdd;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || inTmp);
    std::wstring exe = box.WriteInstaller(folder + L"\\set up " + kOdd + L".exe",
                                          InstallerLayout::WithConfig(kConfig, archive));
    ASSERT_FALSE(exe.empty());
    std::wstring tempRoot = inTmp ? box.Root() + L"\\tmp " + kOdd : std::wstring();
    ProbeRun run = RunWithProbe(box, exe, Scenario(), tempRoot);
    SCOPED_TRACE(Narrow(run.record.Describe()));
    ExpectCleanSuccess(run);
    ASSERT_EQ(run.probes.size(), 1u);
    EXPECT_TRUE(Lists(run.probes[0], L"d\u00e4ta\\r\u00e9ad me.txt"));
    std::wstring expectedTmp = inTmp ? tempRoot : box.Temp();
    EXPECT_EQ(run.probes[0].currentFolder.compare(0, expectedTmp.size(), expectedTmp), 0)
        << Narrow(run.probes[0].currentFolder);
    if (inTmp) {
      EXPECT_TRUE(ListFolder(tempRoot).empty());
    }
    tally.Add(std::string(inTmp ? "in TMP: " : "in the installer path: ") + OutcomeLabel(run.record));
  }
  tally.Print();
}

}  // namespace
}  // namespace fault
}  // namespace e2e
