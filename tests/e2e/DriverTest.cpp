// The stub's whole run, end to end: an installer file is built from the real
// stub, run under Wine with its own TMP, and its windows are read and answered
// from this process. Each test checks what a user would see (boxes, captions,
// buttons), the exit code, and that nothing is left in the temporary folder.
#include <gtest/gtest.h>

#include "tests/e2e/Bench.h"

namespace e2e {
namespace {

// The tests compare these strings whole, so a changed caption or text in the stub has to be
// changed here too.
const wchar_t kErrorCaption[] = L"Halvord Trevalin Installer";
const wchar_t kCantLoadConfig[] = L"Can't load config info";
const wchar_t kConfigFailed[] = L"Config failed";

std::string Narrow(const std::wstring& s) { return ToUtf8(s); }

// Uses EXPECT because gtest's ASSERT macros work only in functions returning void. If the fixture
// can't be read, the test is marked failed but goes on with whatever bytes it has.
std::string Fixture(const wchar_t* name) {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(FixturePath(name), &bytes)) << Narrow(name);
  return bytes;
}

// The run left nothing in its TMP and did not hang.
void ExpectCleanEnd(const RunRecord& r) {
  EXPECT_TRUE(r.started) << "start error " << r.startError;
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(r.leftovers.empty());
}

// The count is asserted first because boxes[0] doesn't exist in an empty list. The ASSERT leaves
// only this helper; the calling test carries on.
void ExpectOnlyErrorBox(const RunRecord& r, const std::wstring& text) {
  auto boxes = r.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]->caption, kErrorCaption);
  EXPECT_EQ(boxes[0]->text, text);
  EXPECT_TRUE(boxes[0]->HasButton(kOk));
  // Together with the check above, this means OK is the sole button.
  EXPECT_EQ(boxes[0]->buttons.size(), 1u);
}

// ---------------------------------------------------------------------------
// Failures of the config stage: each shows its one box (none with -y), ends
// with exit code 1 and creates no temporary folder.

struct ConfigFailure {
  const char* name;
  // A function rather than a ready layout, so fixtures and the stub are read when the case runs,
  // not while the static table is set up.
  InstallerLayout (*layout)();
  const wchar_t* box;
};

InstallerLayout EndMarkerMissing() {
  // The archive after the open block holds zero bytes in its signature header.
  InstallerLayout l;
  // The start marker is written by hand with no end marker after it, so the block stays open and
  // runs on into the archive's bytes.
  l.beforeConfig = ConfigStartMarker() + "Title=\"x\"\n";
  l.archive = Fixture(L"text-only.7z");
  return l;
}
InstallerLayout ZeroByteInBlock() {
  // The length is explicit because a std::string made from a plain literal would stop at the zero
  // byte. The 11 bytes are Title= (6), the quote, a, the zero, b and the closing quote.
  return InstallerLayout::WithConfig(std::string("Title=\"a\0b\"", 11), Fixture(L"text-only.7z"));
}
InstallerLayout BlockCrossesScanLimit() {
  std::string stub;
  ReadFileBytes(StubPath(), &stub);
  InstallerLayout l =
      InstallerLayout::WithConfig("Title=\"" + std::string(8192, 'a') + "\"", Fixture(L"text-only.7z"));
  // The block is to start 100 bytes short of 1 MiB, at offset 1048476. Its value alone has 8192
  // characters, so its end falls well past the limit.
  size_t start = 1048576 - 100;
  // The filler is counted from the end of the stub: a stub of 200000 bytes gets 848476 spaces. The
  // test on start keeps the unsigned subtraction from wrapping to a huge count when the stub is
  // already longer.
  l.beforeConfig.assign(start > stub.size() ? start - stub.size() : 0, ' ');
  return l;
}
InstallerLayout MissingClosingQuote() {
  return InstallerLayout::WithConfig("Title=\"abc\n", Fixture(L"text-only.7z"));
}
InstallerLayout MissingEquals() {
  return InstallerLayout::WithConfig("Title \"abc\"\n", Fixture(L"text-only.7z"));
}
InstallerLayout UnquotedValue() {
  return InstallerLayout::WithConfig("Title=abc\n", Fixture(L"text-only.7z"));
}
InstallerLayout EqualsInPlaceOfKey() {
  return InstallerLayout::WithConfig("=\"abc\"\n", Fixture(L"text-only.7z"));
}
InstallerLayout LoneContinuationByte() {
  return InstallerLayout::WithConfig("Title=\"\x80\"\n", Fixture(L"text-only.7z"));
}
InstallerLayout TruncatedSequenceInKey() {
  // E2 opens a three-byte UTF-8 sequence and 82 continues it, but the letter t stands where the
  // third byte belongs.
  return InstallerLayout::WithConfig("Ti\xE2\x82tle=\"x\"\n", Fixture(L"text-only.7z"));
}

// The first three rows expect the box for a block that can't be loaded. In the other six the block
// is found, but its text is malformed, which gives the other box.
const ConfigFailure kConfigFailures[] = {
    {"EndMarkerMissing", EndMarkerMissing, kCantLoadConfig},
    {"ZeroByteInBlock", ZeroByteInBlock, kCantLoadConfig},
    {"BlockCrossesScanLimit", BlockCrossesScanLimit, kCantLoadConfig},
    {"MissingClosingQuote", MissingClosingQuote, kConfigFailed},
    {"MissingEquals", MissingEquals, kConfigFailed},
    {"UnquotedValue", UnquotedValue, kConfigFailed},
    {"EqualsInPlaceOfKey", EqualsInPlaceOfKey, kConfigFailed},
    {"LoneContinuationByte", LoneContinuationByte, kConfigFailed},
    {"TruncatedSequenceInKey", TruncatedSequenceInKey, kConfigFailed},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of
// ConfigFailure. Without it, failures would print the struct as raw bytes.
void PrintTo(const ConfigFailure& c, std::ostream* os) { *os << c.name; }

class ConfigFailureTest : public ::testing::TestWithParam<ConfigFailure> {};

TEST_P(ConfigFailureTest, ShowsItsBoxUnlessQuietAndEndsWithOne) {
  Sandbox box;
  std::wstring exe = box.WriteInstaller(L"setup-bad.exe", GetParam().layout());
  ASSERT_FALSE(exe.empty());
  // The same installer file serves both runs, so the switch is the only difference between them.
  for (const wchar_t* arguments : {L"", L"-y"}) {
    Scenario scenario;
    scenario.arguments = arguments;
    RunRecord r = box.Run(exe, scenario);
    SCOPED_TRACE(Narrow(std::wstring(L"arguments \"") + arguments + L"\"\n" + r.Describe()));
    ExpectCleanEnd(r);
    EXPECT_EQ(r.exitCode, 1u);
    // Stricter than the check for leftovers: a temporary folder that was created and then removed
    // again would also fail here.
    EXPECT_TRUE(r.tempEntriesSeen.empty());
    // True for "-y", whose first character isn't the terminator. The quiet run must show no window
    // of any kind, not just no message box.
    if (*arguments)
      EXPECT_TRUE(r.windows.empty());
    else
      ExpectOnlyErrorBox(r, GetParam().box);
  }
}

INSTANTIATE_TEST_SUITE_P(Stub, ConfigFailureTest, ::testing::ValuesIn(kConfigFailures),
                         [](const ::testing::TestParamInfo<ConfigFailure>& info) {
                           // The name becomes part of the test's name, so each row needs a unique
                           // one made of letters, digits or underscores.
                           return std::string(info.param.name);
                         });

TEST(Stub, ExecutablePathLongerThanMaxPathCannotLoadConfig) {
  Sandbox box;
  std::wstring folder = box.Work();
  // Each pass adds 41 characters and creates that one level, since CreateDirectoryW doesn't make
  // missing parents. The loop ends with a folder of more than 270 characters, so the installer's
  // path is above 260 on any sandbox path.
  while (folder.size() <= 270) {
    folder += L"\\" + std::wstring(40, L'd');
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
  }
  std::wstring exe = box.WriteInstaller(folder + L"\\setup.exe",
                                        InstallerLayout::Plain(Fixture(L"probe-setup.7z")));
  ASSERT_FALSE(exe.empty());
  ASSERT_GT(exe.size(), 260u);
  RunRecord r = box.Run(exe, Scenario{});
  // Must come before ExpectCleanEnd, which counts a program that didn't start as a failure.
  if (!r.started)  // Wine 8 starts no program from a path of MAX_PATH or more
    GTEST_SKIP() << "this system cannot start a program from a path of " << exe.size()
                 << " characters (error " << r.startError << ")";
  SCOPED_TRACE(Narrow(r.Describe()));
  ExpectCleanEnd(r);
  EXPECT_EQ(r.exitCode, 1u);
  ExpectOnlyErrorBox(r, kCantLoadConfig);
  EXPECT_TRUE(r.tempEntriesSeen.empty());
}

// ---------------------------------------------------------------------------
// The begin prompt.

TEST(Stub, BeginPromptAnsweredNoEndsWithZeroBeforeAnythingIsCreated) {
  // The second case pins down that without a Title the prompt's caption is empty, not the error
  // caption.
  struct Case { const char* config; const wchar_t* caption; } cases[] = {
      {"Title=\"Probe Setup\"\nBeginPrompt=\"Install the probe?\"\nRunProgram=\"app.exe\"\n",
       L"Probe Setup"},
      {"BeginPrompt=\"Install the probe?\"\nRunProgram=\"app.exe\"\n", L""},  // no Title
  };
  for (const auto& c : cases) {
    Sandbox box;
    std::wstring exe =
        box.WriteInstaller(L"setup.exe", InstallerLayout::WithConfig(c.config, Fixture(L"probe-app.7z")));
    Scenario scenario;
    scenario.answers.push_back(Answer::Click(kNo).WhenText(L"Install the probe?"));
    // The probe gets its output path even though it must not run; otherwise the missing file
    // checked at the end would prove nothing.
    scenario.environment.push_back({L"E2E_PROBE_OUT", box.Work() + L"\\probe.txt"});
    RunRecord r = box.Run(exe, scenario);
    SCOPED_TRACE(Narrow(r.Describe()));
    ExpectCleanEnd(r);
    EXPECT_EQ(r.exitCode, 0u);
    auto boxes = r.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->caption, c.caption);
    EXPECT_EQ(boxes[0]->text, L"Install the probe?");
    EXPECT_TRUE(boxes[0]->HasButton(kYes) && boxes[0]->HasButton(kNo));
    EXPECT_EQ(boxes[0]->clicked, kNo);
    EXPECT_TRUE(r.tempEntriesSeen.empty());
    EXPECT_FALSE(FileExists(box.Work() + L"\\probe.txt"));
  }
}

// A run that goes all the way: the probe package was started once from the
// temporary folder, and the folder is gone afterwards.
ProbeReport ExpectOneProbeRun(const Sandbox& box, const RunRecord& r) {
  std::vector<ProbeReport> reports;
  EXPECT_TRUE(ReadProbeReports(box.Work() + L"\\probe.txt", &reports)) << "the package never ran";
  EXPECT_EQ(reports.size(), 1u);
  // Stands in for an ASSERT, which can't be used in a function that returns a value, and keeps
  // reports[0] from reading an empty vector.
  if (reports.empty()) return ProbeReport();
  const ProbeReport& p = reports[0];
  // Splits the probe's current folder at its last backslash: the tail must look like a stub
  // temporary folder name, and the head must be the run's own TMP.
  size_t slash = p.currentFolder.rfind(L'\\');
  EXPECT_NE(slash, std::wstring::npos);
  if (slash != std::wstring::npos) {
    EXPECT_TRUE(IsStubTempFolderName(p.currentFolder.substr(slash + 1))) << Narrow(p.currentFolder);
    // Case is ignored because Windows paths may differ in case and still name the same folder.
    EXPECT_EQ(_wcsicmp(p.currentFolder.substr(0, slash).c_str(), r.tempRoot.c_str()), 0)
        << Narrow(p.currentFolder);
  }
  return p;
}

TEST(Stub, BeginPromptIsSkippedWithQuietOrGoesOnAfterYes) {
  for (bool quiet : {true, false}) {
    Sandbox box;
    std::wstring exe = box.WriteInstaller(
        L"setup.exe", InstallerLayout::WithConfig("BeginPrompt=\"Go on?\"\nRunProgram=\"app.exe\"\n",
                                                  Fixture(L"probe-app.7z")));
    Scenario scenario;
    scenario.arguments = quiet ? L"-y" : L"";
    // Scripted for both runs. With -y no prompt should appear to use it, and the box count below
    // confirms that.
    scenario.answers.push_back(Answer::Click(kYes).WhenText(L"Go on?"));
    scenario.environment.push_back({L"E2E_PROBE_OUT", box.Work() + L"\\probe.txt"});
    RunRecord r = box.Run(exe, scenario);
    SCOPED_TRACE(Narrow(r.Describe()));
    ExpectCleanEnd(r);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(r.MessageBoxes().size(), quiet ? 0u : 1u);
    ExpectOneProbeRun(box, r);
  }
}

}  // namespace
}  // namespace e2e
