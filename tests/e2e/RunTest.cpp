// Whole runs past the settings stage: extraction into the private temporary
// folder, the start of the package (the probe, which reports what it saw), the
// wait for it, and the failures of the later stages. Every run must end with
// its TMP as empty as it began.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>

#include "tests/e2e/Bench.h"

namespace e2e {
namespace {

const wchar_t kErrorCaption[] = L"Halvord Trevalin Installer";
const wchar_t kExtractionCaption[] = L"Veltrane Korvane\" Extraction Failed";

std::string Narrow(const std::wstring& s) { return ToUtf8(s); }

std::string Fixture(const wchar_t* name) {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(FixturePath(name), &bytes)) << Narrow(name);
  return bytes;
}

bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct InstallerRun {
  Sandbox box;
  RunRecord record;
  std::vector<ProbeReport> probes;

  std::wstring ProbeFile() const { return box.Work() + L"\\probe.txt"; }

  std::wstring installerName;
  std::vector<std::wstring> workAfter;  // the folder the stub was started in

  void Go(const InstallerLayout& layout, Scenario scenario,
          const wchar_t* exeName = L"installer.exe") {
    installerName = exeName;
    std::wstring exe = box.WriteInstaller(exeName, layout);
    ASSERT_FALSE(exe.empty());
    scenario.environment.push_back({L"E2E_PROBE_OUT", ProbeFile()});
    record = box.Run(exe, scenario);
    ReadProbeReports(ProbeFile(), &probes);
    workAfter = ListFolder(box.Work());
  }
  std::string Describe() const { return Narrow(record.Describe()); }
};

// The run did not hang, left its TMP empty, and wrote nothing into the folder
// it was started in (only the installer and the probe's report are there).
void ExpectCleanEnd(const InstallerRun& run) {
  const RunRecord& r = run.record;
  EXPECT_TRUE(r.started) << "start error " << r.startError;
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(r.leftovers.empty());
  for (const std::wstring& name : run.workAfter)
    EXPECT_TRUE(name == run.installerName || name == L"probe.txt")
        << Narrow(name) << " appeared in the start folder";
}

// The probe ran once, inside a 7zS######## folder of the run's TMP, next to the
// other extracted items.
void ExpectProbeRanInTempFolder(const InstallerRun& run, const wchar_t* programName) {
  ASSERT_EQ(run.probes.size(), 1u) << "the package did not run exactly once";
  const ProbeReport& p = run.probes[0];
  size_t slash = p.currentFolder.rfind(L'\\');
  ASSERT_NE(slash, std::wstring::npos) << Narrow(p.currentFolder);
  EXPECT_TRUE(IsStubTempFolderName(p.currentFolder.substr(slash + 1))) << Narrow(p.currentFolder);
  EXPECT_EQ(_wcsicmp(p.currentFolder.substr(0, slash).c_str(), run.record.tempRoot.c_str()), 0)
      << Narrow(p.currentFolder);
  EXPECT_EQ(_wcsicmp(p.modulePath.c_str(), (p.currentFolder + L"\\" + programName).c_str()), 0)
      << Narrow(p.modulePath);
  std::vector<std::wstring> expected{L"data\\", L"data\\readme.txt", programName};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(p.files, expected);
}

// ---------------------------------------------------------------------------
// The process way: RunProgram (or setup.exe) as a command line.

struct CommandCase {
  const char* name;
  const char* config;
  const wchar_t* fixture;
  const wchar_t* program;
  const wchar_t* arguments;
  const wchar_t* commandLine;  // as the package sees it; "%T" stands for the temp folder
  const wchar_t* exeName;
};

const char kRunApp[] = "RunProgram=\"app.exe\"\n";

const CommandCase kCommandCases[] = {
    {"SetupExeWhenRunProgramIsAbsent", "Title=\"Probe\"\n", L"probe-setup.7z", L"setup.exe",
     L"/S", L".\\setup.exe /S", L"installer.exe"},
    {"OnlyCommentsAndBlanksMeanSetupExe", "; nothing but a comment\n \t\r\n", L"probe-setup.7z",
     L"setup.exe", L"", L".\\setup.exe", L"installer.exe"},
    {"QuietThenSwitchesFromAPathWithSpaces", kRunApp, L"probe-app.7z", L"app.exe", L"-y /q  /r",
     L".\\app.exe /q  /r", L"my setup file.exe"},
    {"SecondYStaysASwitch", kRunApp, L"probe-app.7z", L"app.exe", L"-Y -y", L".\\app.exe -y",
     L"installer.exe"},
    {"YAfterAnotherSwitchReachesThePackage", kRunApp, L"probe-app.7z", L"app.exe", L"/S -y",
     L".\\app.exe /S -y", L"installer.exe"},
    {"YesIsQuietPlusEs", kRunApp, L"probe-app.7z", L"app.exe", L"-yes", L".\\app.exe es",
     L"installer.exe"},
    {"TempFolderPlaceholdersAndEmptyDirectory",
     "Directory=\"\"\nRunProgram=\"%%T\\\\app.exe --in=%%T\"\n", L"probe-app.7z", L"app.exe", L"",
     L"%T\\app.exe --in=%T", L"installer.exe"},
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandLineRun : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineRun, StartsThePackageFromTheTempFolderAndCleansUp) {
  const CommandCase& c = GetParam();
  InstallerRun run;
  Scenario scenario;
  scenario.arguments = c.arguments;
  // No package here shows a window: the stub's window search must still end
  // when the package does.
  run.Go(InstallerLayout::WithConfig(c.config, Fixture(c.fixture)), scenario, c.exeName);
  SCOPED_TRACE(run.Describe());
  ExpectCleanEnd(run);
  EXPECT_EQ(run.record.exitCode, 0u);
  EXPECT_TRUE(run.record.MessageBoxes().empty());
  ExpectProbeRanInTempFolder(run, c.program);
  if (run.probes.size() == 1) {
    std::wstring expected = c.commandLine;
    for (size_t at; (at = expected.find(L"%T")) != std::wstring::npos;)
      expected.replace(at, 2, run.probes[0].currentFolder);
    EXPECT_EQ(run.probes[0].commandLine, expected);
    EXPECT_EQ(_wcsicmp(run.probes[0].tmp.c_str(), run.record.tempRoot.c_str()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Stub, CommandLineRun, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) {
                           return std::string(info.param.name);
                         });

// Without a config block (or with an empty one, or one the search never reaches) the built-in
// settings apply: no prompt, and the built-in package name is opened through the
// shell instead of setup.exe. That package is not in the archive, so the shell
// fails (Wine may show its own box for that), the stub adds no message of its
// own, and the run ends with 1.
TEST(StubRun, WithoutAConfigBlockTheBuiltInPackageIsOpened) {
  std::string stub;
  ASSERT_TRUE(ReadFileBytes(StubPath(), &stub));
  InstallerLayout unreachable =
      InstallerLayout::WithConfig("RunProgram=\"setup.exe\"\n", Fixture(L"probe-setup.7z"));
  unreachable.beforeConfig.assign(2000000 - stub.size(), ' ');
  for (const InstallerLayout& layout :
       {InstallerLayout::Plain(Fixture(L"probe-setup.7z")),
        InstallerLayout::WithConfig("", Fixture(L"probe-setup.7z")), unreachable}) {
    InstallerRun run;
    run.Go(layout, Scenario{});
    SCOPED_TRACE(run.Describe());
    ExpectCleanEnd(run);
    EXPECT_EQ(run.record.exitCode, 1u);
    EXPECT_TRUE(run.probes.empty()) << "setup.exe ran instead of the built-in package";
    for (const WindowRecord* b : run.record.MessageBoxes()) {
      EXPECT_NE(b->caption, kErrorCaption);
      EXPECT_NE(b->caption, kExtractionCaption);
    }
    EXPECT_EQ(run.record.TempFoldersSeen().size(), 1u);
  }
}

// With "-y" the same run shows no window at all: the shell is asked not to show
// its own box for the missing package either.
TEST(StubRun, QuietRunWithAMissingBuiltInPackageShowsNoBox) {
  InstallerRun run;
  Scenario scenario;
  scenario.arguments = L"-y";
  run.Go(InstallerLayout::Plain(Fixture(L"probe-setup.7z")), scenario);
  SCOPED_TRACE(run.Describe());
  ExpectCleanEnd(run);
  EXPECT_EQ(run.record.exitCode, 1u);
  EXPECT_TRUE(run.record.MessageBoxes().empty());
  EXPECT_TRUE(run.probes.empty());
}

// ---------------------------------------------------------------------------
// The progress dialog as the run shows it, and Cancel.

// The prompt first: under Wine a process's first window takes a second or more
// to appear, and after the prompt the dialog shows while the extraction is young.
const char kBigConfig[] = "BeginPrompt=\"Extract?\"\nRunProgram=\"app.exe\"\n";

Scenario BigScenario() {
  Scenario scenario;
  scenario.answers.push_back(Answer::Click(kYes).WhenText(L"Extract?"));
  return scenario;
}

bool IsProgressCaption(const std::wstring& caption) {
  if (caption == L"Extracting") return true;
  size_t digits = 0;
  while (digits < caption.size() && iswdigit(caption[digits])) ++digits;
  return digits > 0 && digits <= 3 && caption.substr(digits) == L"% Extracting";
}

TEST(StubRun, ProgressDialogShowsThePercentageAndTheBar) {
  InstallerRun run;
  run.Go(InstallerLayout::WithConfig(kBigConfig, Fixture(L"big-app.7z")), BigScenario());
  SCOPED_TRACE(run.Describe());
  ExpectCleanEnd(run);
  EXPECT_EQ(run.record.exitCode, 0u);
  EXPECT_EQ(run.probes.size(), 1u);
  const WindowRecord* dialog = run.record.ProgressDialog();
  ASSERT_NE(dialog, nullptr) << "no progress dialog seen";
  ASSERT_EQ(dialog->buttons.size(), 1u);
  EXPECT_EQ(dialog->buttons[0].id, kCancel);
  EXPECT_EQ(dialog->buttons[0].text, L"Cancel");
  for (const auto& caption : dialog->captions)
    EXPECT_TRUE(IsProgressCaption(caption)) << Narrow(caption);
  for (size_t i = 0; i < dialog->progress.size(); ++i) {
    const ProgressReading& p = dialog->progress[i];
    EXPECT_EQ(p.low, 0);
    EXPECT_LE(p.high, 32768);
    EXPECT_LE(p.position, p.high);
    if (i > 0 && p.high == dialog->progress[i - 1].high)
      EXPECT_GE(p.position, dialog->progress[i - 1].position);
  }
  EXPECT_TRUE(dialog->everVisible);
  EXPECT_EQ(run.record.MessageBoxes().size(), 1u);  // the prompt
}

TEST(StubRun, ProgressNoRunsWithoutAnyWindow) {
  InstallerRun run;
  run.Go(InstallerLayout::WithConfig("Progress=\"No\"\nRunProgram=\"app.exe\"\n",
                                     Fixture(L"big-app.7z")),
         Scenario{});
  SCOPED_TRACE(run.Describe());
  ExpectCleanEnd(run);
  EXPECT_EQ(run.record.exitCode, 0u);
  EXPECT_EQ(run.probes.size(), 1u);
  EXPECT_TRUE(run.record.windows.empty());
}

TEST(StubRun, CancelAsksAndYesAbortsWithoutMessage) {
  for (int answer : {kYes, kNo}) {
    InstallerRun run;
    Scenario scenario = BigScenario();
    scenario.answers.push_back(Answer::Click(kCancel).OnProgressDialog().After(100));
    scenario.answers.push_back(Answer::Click(answer).WhenCaption(L"Abort Install"));
    run.Go(InstallerLayout::WithConfig(kBigConfig, Fixture(L"big-app.7z")), scenario);
    SCOPED_TRACE(run.Describe());
    ExpectCleanEnd(run);
    ASSERT_NE(run.record.ProgressDialog(), nullptr);
    auto boxes = run.record.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);  // the prompt, then the question; no error box
    EXPECT_EQ(boxes[1]->caption, L"Abort Install");
    EXPECT_EQ(boxes[1]->text, L"Are you sure you want to abort the installation?");
    EXPECT_TRUE(boxes[1]->HasButton(kYes) && boxes[1]->HasButton(kNo));
    if (answer == kYes) {
      EXPECT_EQ(run.record.exitCode, 1u);
      EXPECT_TRUE(run.probes.empty());
    } else {
      EXPECT_EQ(run.record.exitCode, 0u);
      EXPECT_EQ(run.probes.size(), 1u);
    }
  }
}

// ---------------------------------------------------------------------------
// The shell way: ExecuteFile opened through the shell ("runas" for an .exe).

TEST(StubRun, ExecuteFileGetsItsParametersAndTheSwitches) {
  struct Case { const char* config; const wchar_t* arguments; const wchar_t* tail; } cases[] = {
      {"ExecuteFile=\"app.exe\"\nExecuteParameters=\"/a\"\n", L"/q", L" /a /q"},
      {"ExecuteFile=\"app.exe\"\n", L"-y /q", L" /q"},
      {"ExecuteFile=\"APP.EXE\"\nExecuteParameters=\"/a\"\nRunProgram=\"nothing.exe\"\n", L"",
       L" /a"},
  };
  for (const auto& c : cases) {
    InstallerRun run;
    Scenario scenario;
    scenario.arguments = c.arguments;
    run.Go(InstallerLayout::WithConfig(c.config, Fixture(L"probe-app.7z")), scenario);
    SCOPED_TRACE(c.config + run.Describe());
    ExpectCleanEnd(run);
    EXPECT_EQ(run.record.exitCode, 0u);
    EXPECT_TRUE(run.record.MessageBoxes().empty());
    ExpectProbeRanInTempFolder(run, L"app.exe");
    if (run.probes.size() == 1)
      EXPECT_TRUE(EndsWith(run.probes[0].commandLine, c.tail)) << Narrow(run.probes[0].commandLine);
  }
}

// ---------------------------------------------------------------------------
// Hand-off and wait: the package's window gets the foreground, and the stub
// removes the folder only after the package has ended.

TEST(StubRun, HandsTheForegroundToALateWindowAndWaitsForThePackage) {
  InstallerRun run;
  Scenario scenario;
  scenario.environment.push_back({L"E2E_PROBE_WINDOW_MS", L"1500"});
  scenario.environment.push_back({L"E2E_PROBE_LINGER_MS", L"1000"});
  run.Go(InstallerLayout::WithConfig("RunProgram=\"app.exe\"\n", Fixture(L"probe-app.7z")),
         scenario);
  SCOPED_TRACE(run.Describe());
  ExpectCleanEnd(run);
  EXPECT_EQ(run.record.exitCode, 0u);
  ASSERT_EQ(run.probes.size(), 1u);
  EXPECT_TRUE(run.probes[0].showedWindow);
  EXPECT_TRUE(run.probes[0].gotForeground);
  EXPECT_GE(run.record.elapsedMs, 2500u);  // window delay plus linger: the stub waited
}

// A console package that ends at once leaves its console host (started for it,
// since the stub has no console, and in the temporary folder as its current
// directory) running for a few seconds. The stub must still remove the folder,
// on both ways of starting the package.
TEST(StubRun, AConsolePackageThatEndsAtOnceLeavesNoTempFolder) {
  for (const char* config : {"RunProgram=\"setup.exe\"\n", "ExecuteFile=\"setup.exe\"\n"}) {
    InstallerRun run;
    Scenario scenario;
    scenario.arguments = L"-y";
    scenario.withoutConsole = true;
    run.Go(InstallerLayout::WithConfig(config, Fixture(L"console-setup.7z")), scenario);
    SCOPED_TRACE(config + run.Describe());
    ExpectCleanEnd(run);
    EXPECT_EQ(run.record.exitCode, 0u);
    EXPECT_TRUE(run.record.MessageBoxes().empty());
    EXPECT_EQ(run.record.TempFoldersSeen().size(), 1u);
  }
}

// ---------------------------------------------------------------------------
// ExitCodeFrom="package": the package's own code reaches the caller, and a
// refusal is told apart from a failure. Without the key: 0 and 1 only.

const char kFromPackage[] = "ExitCodeFrom=\"package\"\n";
std::string CorruptedTextArchive();

TEST(StubRun, ExitCodeFromPackagePassesThePackagesCode) {
  struct Case {
    const char* config;
    const wchar_t* packageCode;
    DWORD expected;
  } cases[] = {
      {"RunProgram=\"app.exe\"\nExitCodeFrom=\"package\"\n", L"3010", 3010},
      {"ExecuteFile=\"app.exe\"\nExitCodeFrom=\"package\"\n", L"1603", 1603},
      {"RunProgram=\"app.exe\"\nExitCodeFrom=\"package\"\n", L"0", 0},
      {"RunProgram=\"app.exe\"\n", L"3010", 0},
      {"RunProgram=\"app.exe\"\nExitCodeFrom=\"Package\"\n", L"3010", 0},
      {"ExecuteFile=\"app.exe\"\n", L"1603", 0},
  };
  for (const Case& c : cases) {
    InstallerRun run;
    Scenario scenario;
    scenario.environment.push_back({L"E2E_PROBE_EXIT_CODE", c.packageCode});
    run.Go(InstallerLayout::WithConfig(c.config, Fixture(L"probe-app.7z")), scenario);
    SCOPED_TRACE(c.config + run.Describe());
    ExpectCleanEnd(run);
    EXPECT_EQ(run.probes.size(), 1u);
    EXPECT_EQ(run.record.exitCode, c.expected);
  }
}

TEST(StubRun, ExitCodeFromPackageTellsRefusalsFromFailures) {
  Scenario declined;
  declined.answers.push_back(Answer::Click(kNo).WhenText(L"Extract?"));
  Scenario cancelled = BigScenario();
  cancelled.answers.push_back(Answer::Click(kCancel).OnProgressDialog().After(100));
  cancelled.answers.push_back(Answer::Click(kYes).WhenCaption(L"Abort Install"));
  struct Case {
    const char* name;
    const Scenario& scenario;
    const wchar_t* fixture;
    DWORD expected;
    size_t boxes;  // the prompt, then the abort question; never an error box
    bool folderMade;  // a declined prompt comes before anything is created
  } cases[] = {
      {"declined begin prompt", declined, L"probe-app.7z", 1223, 1, false},
      {"Cancel confirmed", cancelled, L"big-app.7z", 1602, 2, true},
  };
  for (const Case& c : cases) {
    InstallerRun run;
    run.Go(InstallerLayout::WithConfig(std::string(kBigConfig) + kFromPackage, Fixture(c.fixture)),
           c.scenario);
    SCOPED_TRACE(c.name + run.Describe());
    ExpectCleanEnd(run);
    EXPECT_EQ(run.record.exitCode, c.expected);
    EXPECT_TRUE(run.probes.empty());
    EXPECT_EQ(run.record.MessageBoxes().size(), c.boxes);
    EXPECT_EQ(run.record.TempFoldersSeen().size(), c.folderMade ? 1u : 0u);
  }
  // Failures still end with 1: no setup.exe, damaged data.
  for (std::string archive : {Fixture(L"text-only.7z"), CorruptedTextArchive()}) {
    InstallerRun run;
    Scenario scenario;
    scenario.arguments = L"-y";
    run.Go(InstallerLayout::WithConfig(kFromPackage, archive), scenario);
    SCOPED_TRACE(run.Describe());
    ExpectCleanEnd(run);
    EXPECT_EQ(run.record.exitCode, 1u);
  }
}

// ---------------------------------------------------------------------------
// Failures after the settings stage: each shows its box (none with -y), ends
// with exit code 1 and removes the temporary folder.

std::string CorruptedTextArchive() {
  std::string archive = Fixture(L"text-only.7z");
  if (archive.size() > 40) archive[34] ^= 0x55;  // inside the packed stream
  return archive;
}

struct LateFailure {
  const char* name;
  const char* config;
  std::string (*archive)();
  const wchar_t* caption;
  const wchar_t* text;  // null: the system's text, checked by the caller
};

std::string TextOnly() { return Fixture(L"text-only.7z"); }
std::string NoArchive() { return std::string(); }
std::string ProbeApp() { return Fixture(L"probe-app.7z"); }

const LateFailure kLateFailures[] = {
    {"NoSetupExeInArchive", "Title=\"x\"\n", TextOnly, kErrorCaption, L"Can not find setup.exe"},
    // No archive found counts as S_FALSE, shown with the damaged-data text.
    {"NoArchive", "Title=\"x\"\n", NoArchive, kExtractionCaption,
     L"Failed to open, extract all files before executing."},
    {"DamagedData", "Title=\"x\"\n", CorruptedTextArchive, kExtractionCaption,
     L"Failed to open, extract all files before executing."},
    {"ProgramCannotStart", "RunProgram=\"%%T\\\\missing.exe\"\n", ProbeApp, kErrorCaption, nullptr},
};

void PrintTo(const LateFailure& c, std::ostream* os) { *os << c.name; }

class LateFailureRun : public ::testing::TestWithParam<LateFailure> {};

TEST_P(LateFailureRun, ShowsItsBoxUnlessQuietAndRemovesTheTempFolder) {
  const LateFailure& c = GetParam();
  for (bool quiet : {false, true}) {
    InstallerRun run;
    Scenario scenario;
    scenario.arguments = quiet ? L"-y" : L"";
    run.Go(InstallerLayout::WithConfig(c.config, c.archive()), scenario);
    SCOPED_TRACE(run.Describe());
    ExpectCleanEnd(run);
    EXPECT_EQ(run.record.exitCode, 1u);
    auto boxes = run.record.MessageBoxes();
    if (quiet) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->caption, c.caption);
    if (c.text) {
      EXPECT_EQ(boxes[0]->text, c.text);
    } else {
      // The system's text for "file not found", its "%1" (if any) naming the
      // program after the %%T\ replacement.
      EXPECT_FALSE(boxes[0]->text.empty());
      EXPECT_EQ(boxes[0]->text.find(L"%1"), std::wstring::npos);
      EXPECT_FALSE(EndsWith(boxes[0]->text, L"\r\n"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stub, LateFailureRun, ::testing::ValuesIn(kLateFailures),
                         [](const ::testing::TestParamInfo<LateFailure>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
