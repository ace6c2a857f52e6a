#include "driver/RunSequence.h"

#include <windows.h>

#include "archive/ArchiveApi.h"
#include "driver/CommandLine.h"
#include "driver/ConfigBlock.h"
#include "driver/ConfigText.h"
#include "driver/ErrorReport.h"
#include "driver/ExtractionMessage.h"
#include "driver/ForegroundHandOff.h"
#include "driver/LaunchPackage.h"
#include "driver/ModulePath.h"
#include "driver/StubSettings.h"
#include "extraction/ExtractionJob.h"
#include "fs/ItemCalls.h"
#include "fs/TempFolder.h"
#include "resources/ResourceIds.h"
#include "ui/Messages.h"
#include "ui/Module.h"
#include "ui/ResourceText.h"
#include "ui/SystemErrorText.h"

namespace {

const WChar kTempFolderPrefix[] = WTEXT("7zS");
// What the settings stage returns when the run goes on to the next stage.
const int kGoOn = -1;

// The driver's one reference to the codec registry, released on every way out
// of the stage that created it (before the temporary folder is removed).
class RegistryReference {
 public:
  explicit RegistryReference(CodecRegistry* registry) : registry_(registry) {}
  ~RegistryReference() {
    if (registry_)
      registry_->Release();
  }
  RegistryReference(const RegistryReference&) = delete;
  RegistryReference& operator=(const RegistryReference&) = delete;
  CodecRegistry* Get() const { return registry_; }

 private:
  CodecRegistry* registry_;
};

// Settings stage: command line, module path, config block, begin prompt. Returns
// kGoOn, or the exit code the run ends with.
int ReadSettings(const WChar* commandLine, StubSettings& settings) {
  WideString programName;
  SplitOffProgramName(WideString(commandLine), programName, settings.Switches);
  ReadModulePath(GetModuleInstance(), settings.ModulePath);
  settings.Quiet = TakeQuietSwitch(settings.Switches);

  ByteString block;
  if (settings.ModulePath.IsEmpty() ||
      !ReadConfigBlock(settings.ModulePath.Ptr(), ConfigStartMarker, ConfigEndMarker, block)) {
    if (!settings.Quiet)
      ReportError(TextCantLoadConfig);
    return ExitFailure;
  }

  ApplyBuiltInSettings(settings);
  if (block.IsEmpty())
    return kGoOn;
  {
    OwnedList<ConfigPair> pairs;
    if (!ParseConfigText(block, pairs)) {
      if (!settings.Quiet)
        ReportError(TextConfigFailed);
      return ExitFailure;
    }
    ApplyConfigPairs(pairs, settings);
  }
  // Asked before anything is created, so declining leaves nothing behind.
  if (!settings.BeginPrompt.IsEmpty() && !settings.Quiet &&
      MessageBoxW(nullptr, settings.BeginPrompt.Ptr(), settings.Title.Ptr(), BeginPromptFlags) != IDYES)
    return settings.ExitCodeFromPackage ? ExitDeclined : ExitSuccess;
  return kGoOn;
}

void ReportExtractionFailure(HRESULT result, bool corrupt, bool quiet, const WideString& errorText) {
  WideString text;
  switch (ChooseExtractionMessage(static_cast<uint32_t>(result), corrupt, quiet, !errorText.IsEmpty())) {
    case NoExtractionMessage:
      return;
    case DamagedArchiveMessage:
      text = LoadResourceText(IDS_EXTRACT_FAILED_TEXT);
      break;
    case EngineErrorTextMessage:
      text = errorText;
      break;
    case SystemErrorTextMessage:
      text = SystemErrorText(static_cast<uint32_t>(result));
      break;
  }
  ExtractionErrorBox(text.Ptr());
}

// Package stage: the temporary folder becomes the current directory for the
// launch, and the directory the stub started in is put back afterwards (only
// when it changed), so the folder is not in use when it is removed.
int StartPackage(const StubSettings& settings, const WideString& tempFolder) {
  WideString recorded;
  QueryCurrentFolder(recorded);
  int exitCode = ExitFailure;
  if (ChangeCurrentFolder(tempFolder.Ptr())) {
    OwnedHandle process;
    exitCode = LaunchPackage(settings, tempFolder, process);
    if (exitCode == ExitSuccess && process.IsValid()) {
      const DWORD packageExitCode = HandOffForeground(process);
      // The bits of the package's code pass unchanged through the entry point's
      // int to the process exit code.
      if (settings.ExitCodeFromPackage)
        exitCode = static_cast<int>(packageExitCode);
    }
  }
  WideString current;
  if (QueryCurrentFolder(current) && current != recorded)
    ChangeCurrentFolder(recorded.Ptr());
  return exitCode;
}

// Codec, extraction and package stages, inside the temporary folder's lifetime.
int ExtractAndStart(const StubSettings& settings, const WideString& tempFolder) {
  RegistryReference registry(CodecRegistry::Create());
  // The one box quiet mode keeps: without codecs no installer built from this
  // stub can ever work.
  if (!registry.Get() || registry.Get()->Load() != S_OK) {
    ReportError(TextCantLoadCodecs);
    return ExitFailure;
  }
  bool corrupt = false;
  WideString errorText;
  const HRESULT result = RunExtraction(registry.Get(), settings.ModulePath, tempFolder,
                                       settings.ShowProgress, corrupt, errorText);
  if (result != S_OK) {
    ReportExtractionFailure(result, corrupt, settings.Quiet, errorText);
    // Damaged data counts as a failure even when it ended in an abort.
    if (settings.ExitCodeFromPackage && result == E_ABORT && !corrupt)
      return ExitUserAbort;
    return ExitFailure;
  }
  return StartPackage(settings, tempFolder);
}

}  // namespace

int RunInstaller(const WChar* commandLine) {
  StubSettings settings;
  const int settled = ReadSettings(commandLine, settings);
  if (settled != kGoOn)
    return settled;

  TempFolder tempFolder;
  if (!tempFolder.Create(kTempFolderPrefix)) {
    if (!settings.Quiet)
      ReportError(TextCantCreateTempFolder);
    return ExitFailure;
  }
  // The later stages read a copy; the folder object alone decides what Remove
  // deletes.
  const WideString tempPath = tempFolder.path;
  const int exitCode = ExtractAndStart(settings, tempPath);
  // A folder that cannot be removed is not worth a message; the exit code
  // already says whether the package ran.
  tempFolder.Remove();
  return exitCode;
}
