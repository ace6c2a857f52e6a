#pragma once
// The run settings: filled in the order of the run (command line, module path,
// config block) and read by the later stages.
#include "base/OwnedList.h"
#include "base/Strings.h"
#include "driver/ConfigText.h"

// The package the stub opens when the installer carries no config text.
extern const WChar DefaultExecuteFile[];
// Put in front of RunProgram unless the config says otherwise.
extern const WChar DefaultDirectoryPrefix[];

struct StubSettings {
  StubSettings();

  WideString ModulePath;
  WideString Switches;
  bool Quiet;
  WideString Title;
  WideString BeginPrompt;
  bool ShowProgress;
  WideString DirectoryPrefix;
  WideString RunProgram;
  WideString ExecuteFile;
  WideString ExecuteParameters;
};

// The built-in values that hold when no config text is parsed: prefix ".\",
// the built-in package, progress shown, no RunProgram.
void ApplyBuiltInSettings(StubSettings& settings);

// Takes the settings from a parsed config text. Keys are matched with case;
// an absent key empties its field, except Directory, which keeps the built-in
// prefix unless the key is present (even with an empty value), and Progress,
// which hides the dialog only for "no" in any letter case.
void ApplyConfigPairs(const OwnedList<ConfigPair>& pairs, StubSettings& settings);
