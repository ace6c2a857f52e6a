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
  // ExitCodeFrom="package" (exactly that value): the run ends with the package's
  // own exit code, and with ExitDeclined or ExitUserAbort when the user said no.
  bool ExitCodeFromPackage;
};

// The built-in values that hold when no config text is parsed: prefix ".\",
// the built-in package, progress shown, no RunProgram, exit codes 0 and 1.
void ApplyBuiltInSettings(StubSettings& settings);

// Takes the settings from a parsed config text. Keys are matched with case;
// an absent key empties its field, except Directory, which keeps the built-in
// prefix unless the key is present (even with an empty value), and Progress,
// which hides the dialog only for "no" in any letter case. ExitCodeFrom counts
// only with the value "package" (case counts, as the builder checks it); any
// other value leaves the exit codes 0 and 1.
void ApplyConfigPairs(const OwnedList<ConfigPair>& pairs, StubSettings& settings);
