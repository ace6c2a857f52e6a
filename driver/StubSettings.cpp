/*
 * Fills the run settings in two layers, built-in values first and then those of a parsed config
 * text, while both Apply functions leave ModulePath, Switches and Quiet alone because the settings
 * stage has already read them.
 */
#include "driver/StubSettings.h"

#include "base/Text.h"

const WChar DefaultExecuteFile[] = WTEXT("Install Korvane Render Node v19.0.msi");
const WChar DefaultDirectoryPrefix[] = WTEXT(".\\");

StubSettings::StubSettings() : Quiet(false), ShowProgress(true), ExitCodeFromPackage(false) {
  ApplyBuiltInSettings(*this);
}

void ApplyBuiltInSettings(StubSettings& settings) {
  settings.DirectoryPrefix = DefaultDirectoryPrefix;
  settings.ExecuteFile = DefaultExecuteFile;
  settings.ShowProgress = true;
  settings.RunProgram.Empty();
  settings.ExitCodeFromPackage = false;
}

void ApplyConfigPairs(const OwnedList<ConfigPair>& pairs, StubSettings& settings) {
  settings.Title = LookupConfigValue(pairs, "Title");
  settings.BeginPrompt = LookupConfigValue(pairs, "BeginPrompt");
  settings.ShowProgress = !EqualsAsciiNoCase(LookupConfigValue(pairs, "Progress"), "no");
  const int directory = FindConfigPair(pairs, "Directory");
  if (directory >= 0)
    settings.DirectoryPrefix = pairs[static_cast<uint32_t>(directory)].value;
  settings.RunProgram = LookupConfigValue(pairs, "RunProgram");
  // A config text without ExecuteFile clears the built-in package name here, so LaunchPackage then
  // takes the process way with RunProgram.
  settings.ExecuteFile = LookupConfigValue(pairs, "ExecuteFile");
  settings.ExecuteParameters = LookupConfigValue(pairs, "ExecuteParameters");
  settings.ExitCodeFromPackage = EqualsAscii(LookupConfigValue(pairs, "ExitCodeFrom"), "package");
}
