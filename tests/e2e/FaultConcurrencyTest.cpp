// Runs that meet each other or the user: two copies of one installer started at
// once, and Cancel pressed at random moments of the extraction (then Yes on the
// abort question), many times in a row. FAULT_CANCEL_RUNS sets the number of
// cancelled runs (20 by default; scripts/fault-cancel-storm.sh runs 200) and
// FAULT_CANCEL_SEED the random delays.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "tests/e2e/FaultKit.h"

namespace e2e {
namespace fault {
namespace {

using archive_writer::ArchiveWriter;
using archive_writer::ItemInfo;
using archive_writer::MethodChain;

bool AddProbe(ArchiveWriter& w, const char* name) {
  return w.AddFileFromPath(name, ToUtf8(ProbePath()), ItemInfo::With(FILE_ATTRIBUTE_ARCHIVE, 0));
}

unsigned long EnvNumber(const wchar_t* name, unsigned long fallback) {
  wchar_t buffer[32];
  DWORD n = GetEnvironmentVariableW(name, buffer, 32);
  return (n > 0 && n < 32) ? wcstoul(buffer, nullptr, 10) : fallback;
}

TEST(FaultConcurrency, TwoCopiesStartedAtOnceUseTwoFoldersAndRemoveBoth) {
  Sandbox box;
  std::string archive = MakeArchive(box, [](ArchiveWriter& w) {
    ASSERT_TRUE(AddProbe(w, "app.exe"));
    w.AddFile("data/readme.txt", "two at once\r\n", 13);
  });
  std::wstring exe = box.WriteInstaller(L"twice.exe",
                                        InstallerLayout::WithConfig("RunProgram=\"app.exe\"\n", archive));
  ASSERT_FALSE(exe.empty());
  // The packages linger, so that both temporary folders exist at the same time.
  Scenario scenario;
  scenario.environment.push_back({L"E2E_PROBE_OUT", box.Root() + L"\\probe.txt"});
  scenario.environment.push_back({L"E2E_PROBE_LINGER_MS", L"2000"});
  RunRecord first, second;
  std::thread other([&] { second = box.Run(exe, scenario); });
  first = box.Run(exe, scenario);
  other.join();
  SCOPED_TRACE(Narrow(first.Describe() + L"\n" + second.Describe()));

  for (const RunRecord* r : {&first, &second}) {
    EXPECT_TRUE(r->started);
    EXPECT_FALSE(r->timedOut);
    EXPECT_EQ(r->exitCode, 0u);
    EXPECT_TRUE(r->MessageBoxes().empty());
  }
  std::vector<ProbeReport> probes;
  ASSERT_TRUE(ReadProbeReports(box.Root() + L"\\probe.txt", &probes));
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_NE(probes[0].currentFolder, probes[1].currentFolder);
  // Each watcher saw both folders in the shared TMP: they existed side by side.
  EXPECT_EQ(first.TempFoldersSeen().size(), 2u);
  EXPECT_EQ(second.TempFoldersSeen().size(), 2u);
  EXPECT_TRUE(ListFolder(box.Temp()).empty());

  Tally tally("two copies at once");
  tally.Add("first " + OutcomeLabel(first) + "; second " + OutcomeLabel(second));
  std::string names;
  for (const auto& n : first.TempFoldersSeen()) names += Narrow(n) + " ";
  tally.Note("folders " + names + "; left in TMP: " + std::to_string(ListFolder(box.Temp()).size()));
  tally.Print();
}

// Many stored files: each is created, stamped and closed, so the extraction
// lasts a few seconds under Wine and a Cancel can land anywhere in it.
std::string SlowArchive(const Sandbox& box) {
  archive_writer::WriterOptions options;
  options.method = MethodChain::Copy();
  return MakeArchive(box, [](ArchiveWriter& w) {
    ASSERT_TRUE(AddProbe(w, "app.exe"));
    std::string data(4096, 'c');
    for (int i = 0; i < 4000; ++i) {
      data[0] = static_cast<char>('a' + i % 26);
      w.AddFile("many/" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".bin", data.data(),
                data.size());
    }
  }, options);
}

// The begin prompt first: a process's first window takes a second or more to
// appear under Wine, and after the prompt the dialog comes up while the
// extraction is still young.
const char kSlowConfig[] = "BeginPrompt=\"Extract?\"\nRunProgram=\"app.exe\"\n";

TEST(FaultConcurrency, CancelAtRandomMomentsNeverHangsOrLeavesAFolder) {
  const unsigned long runs = EnvNumber(L"FAULT_CANCEL_RUNS", 20);
  const unsigned long seed = EnvNumber(L"FAULT_CANCEL_SEED", 20261214);
  Sandbox box;
  std::string archive = SlowArchive(box);
  ASSERT_FALSE(archive.empty());
  std::wstring exe = box.WriteInstaller(L"cancel.exe", InstallerLayout::WithConfig(kSlowConfig, archive));
  ASSERT_FALSE(exe.empty());
  const std::wstring report = box.Root() + L"\\probe.txt";
  auto scenarioWith = [&](bool cancel, DWORD delay) {
    Scenario s;
    s.dismissUnmatchedBoxes = false;  // every box here has its answer
    s.timeoutMs = 60000;
    s.environment.push_back({L"E2E_PROBE_OUT", report});
    s.answers.push_back(Answer::Click(kYes).WhenText(L"Extract?"));
    if (cancel) s.answers.push_back(Answer::Click(kCancel).OnProgressDialog().After(delay));
    s.answers.push_back(Answer::Click(kYes).WhenCaption(kAbortCaption));
    return s;
  };

  // How long the dialog stays up when nobody presses Cancel sets the range of
  // the random delays (a quarter beyond it, so some runs finish first).
  RunRecord calibration = box.Run(exe, scenarioWith(false, 0));
  ASSERT_EQ(calibration.exitCode, 0u) << Narrow(calibration.Describe());
  const WindowRecord* dialog = calibration.ProgressDialog();
  ASSERT_NE(dialog, nullptr) << Narrow(calibration.Describe());
  const DWORD shown = dialog->lastSeenMs - dialog->firstSeenMs;
  ASSERT_GT(shown, 300u) << "the extraction is too short to cancel at random moments";

  std::mt19937 random(seed);
  std::uniform_int_distribution<DWORD> delayOf(0, shown + shown / 4);
  Tally tally("Cancel at random moments");
  tally.Note("seed " + std::to_string(seed) + "; dialog shown " + std::to_string(shown) +
             " ms without Cancel; delays 0.." + std::to_string(shown + shown / 4) + " ms");
  DWORD slowest = 0;
  int failures = 0;
  for (unsigned long i = 0; i < runs && failures < 3; ++i) {
    const DWORD delay = delayOf(random);
    DeleteFileW(report.c_str());
    RunRecord r = box.Run(exe, scenarioWith(true, delay));
    std::vector<ProbeReport> probes;
    ReadProbeReports(report, &probes);
    slowest = std::max(slowest, r.elapsedMs);
    SCOPED_TRACE("run " + std::to_string(i) + ", Cancel after " + std::to_string(delay) + " ms\n" +
                 Narrow(r.Describe()));
    const int before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(r.leftovers.empty());
    EXPECT_EQ(r.TempFoldersSeen().size(), 1u);
    const WindowRecord* question = nullptr;
    for (const WindowRecord* b : r.MessageBoxes()) {
      if (b->text == L"Extract?") continue;  // the begin prompt
      EXPECT_EQ(NotInMessageTable(*b), L"") << Narrow(b->Describe());
      if (b->text == kAbortQuestion) question = b;
    }
    std::string outcome;
    if (r.exitCode == 1) {
      // A confirmed abort: no error box, the package never started.
      EXPECT_NE(question, nullptr) << "exit code 1 without an abort";
      EXPECT_EQ(r.MessageBoxes().size(), 2u) << "an error box after the abort";
      EXPECT_TRUE(probes.empty());
      outcome = "aborted: exit 1, no error box";
    } else {
      EXPECT_EQ(r.exitCode, 0u);
      EXPECT_EQ(probes.size(), 1u);
      outcome = question ? "finished while the question was open: exit 0, package started"
                         : "finished before Cancel: exit 0, package started";
    }
    if (r.timedOut) outcome = "TIMEOUT";
    tally.Add(outcome);
    if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() > before)
      ++failures;  // stop early on a broken stub rather than repeat it hundreds of times
  }
  tally.Note("slowest run " + std::to_string(slowest) + " ms");
  tally.Print();
}

}  // namespace
}  // namespace fault
}  // namespace e2e
