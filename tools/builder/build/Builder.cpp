#include "tools/builder/build/Builder.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "tools/builder/build/OutputCheck.h"
#include "tools/builder/cli/Messages.h"
#include "tools/builder/config/ConfigCheck.h"
#include "tools/builder/config/LaunchCheck.h"
#include "tools/builder/format/InstallerLayout.h"
#include "tools/builder/format/InstallerReader.h"
#include "tools/builder/payload/ArchiveBuild.h"
#include "tools/builder/payload/PayloadScan.h"
#include "tools/builder/sign/SignAndCheck.h"
#include "tools/builder/sign/Signing.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/PendingFile.h"
#include "tools/builder/support/TempFiles.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

// An input read whole, with a message naming it when that fails.
bool ReadInput(const fs::path& path, uint64_t limit, std::string* bytes, std::string* error) {
  FileRead read = ReadWholeFile(path, limit, bytes);
  switch (read.result) {
    case ReadResult::kOk: return true;
    case ReadResult::kCannotOpen: *error = "cannot read " + PathToUtf8(path) + ": " + read.why; break;
    case ReadResult::kTooLarge:
      *error = PathToUtf8(path) + " is " + std::to_string(read.size) + " bytes, more than the " +
               std::to_string(limit) + " the layout allows";
      break;
    case ReadResult::kReadError: *error = "cannot read " + PathToUtf8(path); break;
  }
  return false;
}

bool IsInside(const fs::path& inner, const fs::path& outer) {
  std::error_code ec;
  fs::path a = fs::weakly_canonical(fs::absolute(inner, ec), ec);
  fs::path b = fs::weakly_canonical(fs::absolute(outer, ec), ec);
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;  // trailing separator
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

// Findings that --strict turns into errors.
bool Doubt(const BuildOptions& options, const std::string& text, std::string* error, std::vector<std::string>* notes) {
  if (!options.strict) {
    notes->push_back(text);
    return true;
  }
  *error = text + " (an error with --strict)";
  return false;
}

}  // namespace

bool BuildInstaller(const BuildOptions& options, std::string* error, std::vector<std::string>* notes,
                    BuildReport* report) {
  if (std::string why = CheckCompressionSettings(options.compression); !why.empty()) {
    *error = why;
    return false;
  }
  ReportStep("reading the stub " + PathToUtf8(options.stub));
  std::string stub;
  if (!ReadInput(options.stub, kArchiveSearchLimit, &stub, error)) return false;
  // Everything that can fail without compressing fails first: the branding
  // files, the stub's own resources, the signing set-up.
  BrandingInputs brandingInputs;
  if (!LoadBrandingInputs(options.branding, &brandingInputs, notes, error)) return false;
  SigningPlan signing;
  if (!PlanSigning(options.signing, &signing, error)) return false;
  std::string why = CheckStubImage(stub);
  if (why.empty() && PrepareStubImage(options.branding, brandingInputs, &stub, notes, &why) &&
      options.branding.Any())
    why = CheckStubImage(stub);  // the new resources must not hold a marker either
  if (!why.empty()) {
    *error = PathToUtf8(options.stub) + ": " + why;
    return false;
  }

  std::string block, text;
  ConfigCheckResult config;
  bool hasConfig = !options.config.empty();
  if (hasConfig) {
    ReportStep("checking the config text " + PathToUtf8(options.config));
    if (!ReadInput(options.config, kConfigScanLimit, &text, error)) return false;
    std::string note;
    why = PrepareConfigBytes(&text, &note);
    if (why.empty()) why = CheckConfigBytes(text);
    if (!why.empty()) {
      *error = PathToUtf8(options.config) + ": " + why;
      return false;
    }
    if (!note.empty()) notes->push_back(PathToUtf8(options.config) + ": " + note);
    config = CheckConfigText(text);
    if (!config.ok) {
      *error = PathToUtf8(options.config) + ":" + std::to_string(config.line) + ": " + config.reason;
      return false;
    }
    for (const std::string& warning : config.warnings)
      if (!Doubt(options, PathToUtf8(options.config) + ": " + warning, error, notes)) return false;
    block = MakeConfigBlock(text);
  }

  // Everything about the output that can fail is checked before the long
  // compression: the installer's temporary file is created now, in its folder.
  ReportStep("checking the output " + PathToUtf8(options.out));
  if (!CheckOutputTarget(options, error)) return false;
  if (IsInside(options.out, options.payload)) {
    *error = "the output " + PathToUtf8(options.out) + " lies inside the payload folder";
    return false;
  }
  PendingFile installer(options.out);
  if (!installer.Open(error)) return false;

  ReportStep("scanning the payload " + PathToUtf8(options.payload));
  std::vector<PayloadItem> items;
  if (!ScanPayload(options.payload, &items, error)) return false;
  size_t fileCount = 0;
  for (const PayloadItem& item : items) fileCount += !item.isFolder;
  if (fileCount == 0) {
    *error = "the payload folder " + PathToUtf8(options.payload) + " holds no files; an installer needs a package";
    return false;
  }
  if (options.clampTimes) ClampItemTimes(options.clampTo, &items);

  LaunchPlan plan = PlanLaunch(hasConfig ? &text : nullptr);
  LaunchFindings launch = CheckLaunch(plan, items);
  if (!launch.errors.empty()) {
    *error = (hasConfig ? PathToUtf8(options.config) + ": " : std::string()) + launch.errors[0];
    return false;
  }
  for (const std::string& doubt : launch.doubts)
    if (!Doubt(options, doubt, error, notes)) return false;

  // Cheap refusals before the long compression: stub and block alone.
  why = CheckLayout(stub, block, kArchiveSignature, 0);
  if (!why.empty()) {
    *error = why;
    return false;
  }

  TempFileGuard archive(SiblingTempPath(options.out, "archive"));
  ArchiveSummary summary;
  ReportStep("compressing " + std::to_string(fileCount) + " files");
  if (!WritePayloadArchive(items, archive.Path(), options.compression, error, &summary)) return false;

  std::error_code ec;
  uint64_t archiveSize = fs::file_size(archive.Path(), ec);
  std::string archiveHead;
  if (ec || !ReadFileHead(archive.Path(), kConfigScanLimit + 4096, &archiveHead)) {
    *error = "cannot read back " + PathToUtf8(archive.Path());
    return false;
  }
  why = CheckLayout(stub, block, archiveHead, archiveSize);
  if (!why.empty()) {
    *error = why;
    return false;
  }

  ReportStep("writing " + PathToUtf8(installer.TempPath()));
  if (!WriteBytes(installer.File(), stub, installer.TempPath(), error) ||
      !WriteBytes(installer.File(), block, installer.TempPath(), error) ||
      !CopyFileInto(installer.File(), archive.Path(), installer.TempPath(), error) || !installer.Close(error))
    return false;
  // Read back with the stub's own reader, found the way the stub finds it.
  ReportStep("reading the installer back");
  if (!VerifyInstallerArchive(installer.TempPath(), error)) return false;
  // Signing, then the same read-back again and the signature looked for.
  if (!SignAndCheck(signing, options.strict, installer.TempPath(), notes, error)) return false;
  if (report) {
    report->files = summary.files;
    report->folders = summary.folders;
    report->codeFiles = summary.codeFiles;
    report->compressionUnits = summary.compressionUnits;
    report->dataBytes = summary.dataBytes;
    report->archiveOffset = stub.size() + block.size();
    report->installerSize = fs::file_size(installer.TempPath(), ec);
  }
  if (options.force && !PrepareReplace(options.out, error)) return false;
  return installer.Commit(error);
}

}  // namespace builder
