// The run settings as the run sequence fills them from a parsed config text, and
// the choice of the extraction failure message.
#include <gtest/gtest.h>

#include <string>

#include "driver/ConfigText.h"
#include "driver/ExtractionMessage.h"
#include "driver/StubSettings.h"

namespace {

// Copies into a standard string so that the expectations can compare with u"" literals and print
// both sides on a mismatch.
std::u16string Units(const WideString& s) {
  return std::u16string(s.Ptr(), s.Ptr() + s.Length());
}

// Parses text as the run sequence does and applies it over the built-in values.
StubSettings SettingsFrom(const char* configText) {
  // The built-in values must go in first: they reset the fields, so applied after the pairs they
  // would wipe out what the text had set.
  OwnedList<ConfigPair> pairs;
  // An ASSERT cannot stand in a function that returns a value, so after a parse failure the
  // settings are still built and the test goes on, already marked as failed.
  EXPECT_TRUE(ParseConfigText(ByteString(configText), pairs)) << configText;
  StubSettings settings;
  ApplyBuiltInSettings(settings);
  ApplyConfigPairs(pairs, settings);
  return settings;
}

TEST(RunSettingsTest, BuiltInValuesHoldWithoutConfigText) {
  StubSettings settings;
  // These leftovers differ from the built-in values, so the checks below prove that the call
  // overwrites fields and does not just rely on a fresh object.
  settings.RunProgram = WideString(reinterpret_cast<const WChar*>(u"left over"));
  settings.ShowProgress = false;
  ApplyBuiltInSettings(settings);
  EXPECT_EQ(Units(settings.DirectoryPrefix), u".\\");
  EXPECT_EQ(Units(settings.ExecuteFile), u"Install Korvane Render Node v19.0.msi");
  EXPECT_TRUE(settings.ShowProgress);
  EXPECT_TRUE(settings.RunProgram.IsEmpty());
  EXPECT_TRUE(settings.Title.IsEmpty());
  EXPECT_TRUE(settings.BeginPrompt.IsEmpty());
  EXPECT_FALSE(settings.Quiet);
}

TEST(RunSettingsTest, ParsedTextReplacesEveryKeyedField) {
  const StubSettings s = SettingsFrom(
      "Title=\"T\" BeginPrompt=\"Go?\" Progress=\"yes\" Directory=\"bin\\\\\"\n"
      "RunProgram=\"%%T\\\\app.exe\" ExecuteFile=\"x.msi\" ExecuteParameters=\"/a\"\n"
      "Title=\"second title loses\"");
  // With a repeated key the first pair wins.
  EXPECT_EQ(Units(s.Title), u"T");
  EXPECT_EQ(Units(s.BeginPrompt), u"Go?");
  EXPECT_TRUE(s.ShowProgress);
  EXPECT_EQ(Units(s.DirectoryPrefix), u"bin\\");
  // %%T is still in place: applying the pairs does not substitute it.
  EXPECT_EQ(Units(s.RunProgram), u"%%T\\app.exe");
  EXPECT_EQ(Units(s.ExecuteFile), u"x.msi");
  EXPECT_EQ(Units(s.ExecuteParameters), u"/a");
}

TEST(RunSettingsTest, AbsentKeysOfAParsedText) {
  // Text without ExecuteFile: the built-in package no longer applies, so the
  // launch takes the RunProgram way; the prefix stays the built-in one.
  const StubSettings s = SettingsFrom("Title=\"T\"");
  EXPECT_TRUE(s.ExecuteFile.IsEmpty());
  EXPECT_TRUE(s.RunProgram.IsEmpty());
  EXPECT_TRUE(s.BeginPrompt.IsEmpty());
  EXPECT_TRUE(s.ShowProgress);
  EXPECT_EQ(Units(s.DirectoryPrefix), u".\\");

  // A text of comments only parses to no pairs: the same.
  EXPECT_TRUE(SettingsFrom("; nothing here\n").ExecuteFile.IsEmpty());
  // Keys match with case: title is not Title, directory is not Directory.
  const StubSettings lower = SettingsFrom("title=\"t\" directory=\"\"");
  EXPECT_TRUE(lower.Title.IsEmpty());
  EXPECT_EQ(Units(lower.DirectoryPrefix), u".\\");
}

TEST(RunSettingsTest, PresentEmptyDirectoryGivesEmptyPrefix) {
  EXPECT_TRUE(SettingsFrom("Directory=\"\"").DirectoryPrefix.IsEmpty());
}

// The whole value is compared without regard to case, so a trailing blank in "no " already keeps
// the progress shown. The last row has a lower-case key, which is not recognised, and the built-in
// value stays.
TEST(RunSettingsTest, OnlyNoInAnyCaseHidesProgress) {
  const struct {
    const char* text;
    bool shown;
  } cases[] = {
      {"Progress=\"no\"", false}, {"Progress=\"NO\"", false}, {"Progress=\"No\"", false},
      {"Progress=\"nO\"", false}, {"Progress=\"no \"", true}, {"Progress=\"\"", true},
      {"Progress=\"false\"", true}, {"Progress=\"n\"", true}, {"progress=\"no\"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SettingsFrom(c.text).ShowProgress, c.shown);
  }
}

// Unlike Progress, this value is compared with case. In the last row the first of the two pairs
// counts, so the later "package" has no effect.
TEST(RunSettingsTest, OnlyExitCodeFromPackageTakesThePackagesCode) {
  const struct {
    const char* text;
    bool fromPackage;
  } cases[] = {
      {"ExitCodeFrom=\"package\"", true},  {"ExitCodeFrom=\"Package\"", false},
      {"ExitCodeFrom=\"\"", false},        {"ExitCodeFrom=\"package \"", false},
      {"exitcodefrom=\"package\"", false}, {"Title=\"t\"", false},
      {"ExitCodeFrom=\"stub\" ExitCodeFrom=\"package\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SettingsFrom(c.text).ExitCodeFromPackage, c.fromPackage);
  }
  // Starts from a set flag to show that the built-in values clear it as well.
  StubSettings settings = SettingsFrom("ExitCodeFrom=\"package\"");
  ApplyBuiltInSettings(settings);
  EXPECT_FALSE(settings.ExitCodeFromPackage);
}

// Most rows make two rules compete, which fixes their order: quiet first, then damage (a corrupt
// item or ResultFalse), then abort, then the engine's text, and the system's text last. Moving a
// rule in ChooseExtractionMessage should break one of these rows.
TEST(RunSettingsTest, ExtractionMessageRulesInOrder) {
  // Equals none of the named results used in the table, so without quiet or damage it reaches the
  // rules about texts.
  const uint32_t kOther = 0x80070005u;
  const struct {
    const char* name;
    uint32_t result;
    bool corrupt, quiet, hasText;
    ExtractionMessage expected;
  } cases[] = {
      {"quiet silences even damage", ResultFalse, true, true, true, NoExtractionMessage},
      {"quiet silences other failures", kOther, false, true, false, NoExtractionMessage},
      {"S_FALSE replaces the engine text", ResultFalse, false, false, true, DamagedArchiveMessage},
      {"corrupt item replaces the engine text", ResultFail, true, false, true, DamagedArchiveMessage},
      {"corrupt wins over a later abort", ResultAbort, true, false, false, DamagedArchiveMessage},
      {"confirmed abort is silent", ResultAbort, false, false, true, NoExtractionMessage},
      {"engine text", ResultFail, false, false, true, EngineErrorTextMessage},
      {"system text when the engine has none", kOther, false, false, false, SystemErrorTextMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseExtractionMessage(c.result, c.corrupt, c.quiet, c.hasText), c.expected);
  }
}

}  // namespace
