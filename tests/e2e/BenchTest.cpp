// The bench's own tests, run against the stand-in installer, whose windows are
// known: if these fail, a failure of the real stub's tests says nothing.
#include <gtest/gtest.h>

#include "tests/e2e/Bench.h"

namespace e2e {
namespace {

std::string Narrow(const std::wstring& s) { return ToUtf8(s); }

// The sandbox and its folders are gone when this returns, so callers may use only what the record
// holds by value, such as names and texts. The scenario is taken by copy because its arguments are
// overwritten here.
RunRecord RunFake(const std::wstring& arguments, Scenario scenario = Scenario()) {
  Sandbox box;
  scenario.arguments = arguments;
  return box.Run(FakeStubPath(), scenario);
}

TEST(Bench, RecordsAndAnswersMessageBoxes) {
  Scenario scenario;
  // Both "Ask" boxes match the caption, but only appearance 2 gets Yes. The first falls through to
  // the default dismissal, which finds no OK button and so takes No.
  scenario.answers.push_back(Answer::Click(kYes).WhenCaption(L"Ask").OnAppearance(2));
  RunRecord r = RunFake(L"box 24 Ask \"First question\" box 24 Ask \"Second question\" "
                        L"box 10 \"Halvord Trevalin Installer\" \"Can't load config info\" exit 1",
                        scenario);
  SCOPED_TRACE(Narrow(r.Describe()));
  ASSERT_TRUE(r.started);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1u);
  // These pointers refer into r.windows, so r must outlive them unchanged.
  auto boxes = r.MessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  // Unmatched Yes/No box: dismissed with No; the answer holds for the 2nd only.
  EXPECT_EQ(boxes[0]->text, L"First question");
  EXPECT_TRUE(boxes[0]->HasButton(kYes) && boxes[0]->HasButton(kNo));
  EXPECT_FALSE(boxes[0]->HasButton(kOk));
  EXPECT_EQ(boxes[0]->clicked, kNo);
  EXPECT_EQ(boxes[1]->text, L"Second question");
  EXPECT_EQ(boxes[1]->clicked, kYes);
  EXPECT_EQ(boxes[2]->caption, L"Halvord Trevalin Installer");
  EXPECT_EQ(boxes[2]->text, L"Can't load config info");
  EXPECT_TRUE(boxes[2]->HasButton(kOk));
  EXPECT_EQ(boxes[2]->clicked, kOk);
  EXPECT_EQ(r.ProgressDialog(), nullptr);
}

TEST(Bench, AnswerWaitsForItsDelay) {
  Scenario scenario;
  scenario.answers.push_back(Answer::Click(kNo).WhenText(L"Wait").After(700));
  RunRecord r = RunFake(L"box 24 Q Wait", scenario);
  SCOPED_TRACE(Narrow(r.Describe()));
  // The script has no exit command, and the expected code is the id of the clicked button. The
  // default dismissal would also pick No, but after 300 ms, so the elapsed time below matters too.
  EXPECT_EQ(r.exitCode, static_cast<DWORD>(IDNO));
  EXPECT_GE(r.elapsedMs, 700u);
}

TEST(Bench, ReadsProgressDialogAndCancelsIt) {
  {
    RunRecord r = RunFake(L"progress 800 Fake");
    SCOPED_TRACE(Narrow(r.Describe()));
    EXPECT_EQ(r.exitCode, 0u);
    const WindowRecord* dialog = r.ProgressDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->HasButton(kCancel));
    // Guards the back() calls and the loop below, which need readings to compare.
    ASSERT_GE(dialog->progress.size(), 3u);
    EXPECT_EQ(dialog->progress.back().high, 100);
    EXPECT_EQ(dialog->progress.back().low, 0);
    // Equal neighbours are allowed, since a caption change alone also adds a reading.
    for (size_t i = 1; i < dialog->progress.size(); ++i)
      EXPECT_GE(dialog->progress[i].position, dialog->progress[i - 1].position);
    EXPECT_NE(dialog->captions.back().find(L"% Fake"), std::wstring::npos);
    EXPECT_EQ(dialog->clicked, 0);  // the dialog is never dismissed unasked
  }
  {
    Scenario scenario;
    // Limited to the progress dialog, so the confirmation box that follows is left to the second
    // answer.
    scenario.answers.push_back(Answer::Click(kCancel).OnProgressDialog().After(200));
    scenario.answers.push_back(Answer::Click(kYes).WhenCaption(L"Abort Fake"));
    RunRecord r = RunFake(L"progress 20000 Fake", scenario);
    SCOPED_TRACE(Narrow(r.Describe()));
    EXPECT_EQ(r.exitCode, 2u);
    ASSERT_EQ(r.MessageBoxes().size(), 1u);
    EXPECT_EQ(r.MessageBoxes()[0]->text, L"Stop?");
    // The script asks for 20000 ms of progress, so ending below half of that shows the cancel cut
    // it short.
    EXPECT_LT(r.elapsedMs, 10000u);
  }
}

TEST(Bench, KillsARunThatHangs) {
  Scenario scenario;
  scenario.timeoutMs = 1500;
  RunRecord r = RunFake(L"hang", scenario);
  EXPECT_TRUE(r.timedOut);
  // Windows reports STILL_ACTIVE for a process that has not ended yet.
  EXPECT_NE(r.exitCode, STILL_ACTIVE);
  EXPECT_LT(r.elapsedMs, 8000u);
}

TEST(Bench, SeesTempFoldersAndLeftovers) {
  RunRecord r = RunFake(L"mktemp litter");
  SCOPED_TRACE(Narrow(r.Describe()));
  EXPECT_EQ(r.TempFoldersSeen(), std::vector<std::wstring>{L"7zS0BADF00D"});
  // The 7zS folder was seen during the run but is absent here, so leftovers reflect the state
  // after the end.
  EXPECT_EQ(r.leftovers, std::vector<std::wstring>{L"litter.txt"});
}

TEST(Bench, TempFolderNames) {
  // The rejected names cover lower-case digits, seven and nine digits, a changed prefix and the
  // non-hex letter G.
  struct Case { const wchar_t* name; bool ok; } cases[] = {
      {L"7zS04F30F09", true}, {L"7zSABCDEF09", true}, {L"7zS04f30f09", false},
      {L"7zS04F30F0", false}, {L"7zS04F30F09A", false}, {L"7zs04F30F09", false},
      {L"8zS04F30F09", false}, {L"7zS04F30G09", false}};
  for (const auto& c : cases) EXPECT_EQ(IsStubTempFolderName(c.name), c.ok) << Narrow(c.name);
}

TEST(Bench, ComposesInstallerFromItsPieces) {
  Sandbox box;
  std::string stub;
  ASSERT_TRUE(ReadFileBytes(FakeStubPath(), &stub));
  InstallerLayout layout = InstallerLayout::WithConfig("Title=\"T\"", "ARCHIVE");
  // Left empty, this would select StubPath() and the comparison with the bytes read above would
  // not hold.
  layout.stubPath = FakeStubPath();
  layout.beforeConfig = "pad";
  std::wstring path = box.WriteInstaller(L"composed.exe", layout);
  ASSERT_FALSE(path.empty());
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(path, &bytes));
  EXPECT_EQ(bytes, stub + "pad;!@Install@!UTF-8!Title=\"T\";!@InstallEnd@!ARCHIVE");
  // The stand-in still runs with data appended, like the real stub must.
  RunRecord r = box.Run(path, Scenario{});
  EXPECT_EQ(r.exitCode, 0u);
}

TEST(Bench, FixturesWereMade) {
  for (const wchar_t* name : {L"probe-setup.7z", L"probe-app.7z", L"text-only.7z"}) {
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(FixturePath(name), &bytes)) << Narrow(name);
    // A file shorter than six bytes yields a shorter string and fails the comparison without
    // throwing.
    EXPECT_EQ(bytes.substr(0, 6), SevenZipSignature());
  }
}

}  // namespace
}  // namespace e2e
