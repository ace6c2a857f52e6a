#include "tools/builder/story/Builder.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include "archive/Lzma2Segments.h"
#include "tools/builder/config/ConfigCheck.h"
#include "tools/builder/config/LaunchCheck.h"
#include "tools/builder/format/InstallerLayout.h"
#include "tools/builder/format/InstallerReader.h"
#include "tools/builder/payload/ArchiveBuild.h"
#include "tools/builder/payload/PayloadMessages.h"
#include "tools/builder/payload/PayloadScan.h"
#include "tools/builder/pe/VersionBlock.h"
#include "tools/builder/sign/SignAndCheck.h"
#include "tools/builder/sign/Signing.h"
#include "tools/builder/story/BuildMessages.h"
#include "tools/builder/story/BuildReportJson.h"
#include "tools/builder/story/DepFile.h"
#include "tools/builder/story/OutputCheck.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/PendingFile.h"
#include "tools/builder/support/ProcessLimits.h"
#include "tools/builder/support/StaleScratch.h"
#include "tools/builder/support/TempFiles.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// What the build has read and settled before it writes anything.
struct Inputs {
  std::string stub;        // branded and checked
  BrandingInputs branding; // the icon and manifest files, read
  bool hasConfig = false;
  std::string configText;  // as the stub will read it
  std::string block;       // the config block, empty without a config text
  std::shared_ptr<const OwnedList<ConfigPair>> configPairs;  // as the stub parses the text
  SigningPlan signing;
  std::vector<PayloadItem> items;
  size_t fileCount = 0;
};

// tooLarge: the reason for a file over the limit, given its size (by default
// the limit itself).
bool ReadInput(const fs::path& path, uint64_t limit, std::string* bytes, Diagnostics* d,
               const std::function<std::string(uint64_t size)>& tooLarge = nullptr) {
  FileRead read = ReadWholeFile(path, limit, bytes);
  switch (read.result) {
    case ReadResult::kOk: return true;
    case ReadResult::kCannotOpen: return d->Error(msg::CannotRead(path, read.why));
    case ReadResult::kTooLarge:
      return d->Error(tooLarge ? tooLarge(read.size) : msg::LargerThanLayoutAllows(path, read.size, limit));
    case ReadResult::kReadError: return d->Error(msg::CannotRead(path));
  }
  return false;
}

// --version-info values that leave the version block's fixed numbers as the
// stub's: doubts only, so the build goes on to find its real faults.
bool CheckVersionInfoValues(const BuildOptions& o, Diagnostics* d) {
  bool doubtsPass = true;
  for (const auto& [key, value] : o.branding.versionInfo)
    if (LeavesFixedVersion(key, value)) doubtsPass = d->Doubt(msg::FixedVersionStays(key, value)) && doubtsPass;
  return doubtsPass;
}

bool ReadStub(const BuildOptions& o, Inputs* in, Diagnostics* d) {
  d->Step(msg::ReadingStub(o.stub));
  return ReadInput(o.stub, kArchiveSearchLimit, &in->stub, d);
}

// The stub branded and then checked for markers (its new resources must not
// hold one either).
bool BrandAndCheckStub(const BuildOptions& o, Inputs* in, Diagnostics* d) {
  Diagnostics::About about(d, PathToUtf8(o.stub));
  return CheckStubIsExecutable(in->stub, d) && PrepareStubImage(o.branding, in->branding, &in->stub, d) &&
         CheckStubMarkers(in->stub, d);
}

bool ReadConfig(const BuildOptions& o, Inputs* in, Diagnostics* d) {
  in->hasConfig = !o.config.empty();
  if (!in->hasConfig) return true;
  d->Step(msg::CheckingConfig(o.config));
  // Behind the stub when it is known (build); check has none, and no stub
  // leaves more room than the whole scan. A byte-order mark is removed before
  // the text goes in; the layout check counts the text as it goes in.
  uint64_t limit = ConfigTextLimit(in->stub.size()), stubSize = in->stub.size();
  auto tooLarge = [&](uint64_t size) { return msg::ConfigTooLarge(o.config, size, limit, stubSize); };
  if (!ReadInput(o.config, limit + 3, &in->configText, d, tooLarge)) return false;
  bool ok = CheckConfigFile(o.config, o.defines, &in->configText, &in->configPairs, d);
  if (!ok && !d->OnlyDoubts()) return false;
  in->block = MakeConfigBlock(in->configText);
  return ok;
}

// The launch the config asks for, against the payload's items when they are
// known; without them only what cannot work whatever the payload holds.
bool CheckTheLaunch(const BuildOptions& o, const Inputs& in, bool payloadKnown, Diagnostics* d) {
  // A launch that cannot work is a fault of the config text, when there is one.
  std::optional<Diagnostics::About> about;
  if (in.hasConfig) about.emplace(d, PathToUtf8(o.config));
  return CheckLaunch(PlanLaunch(in.configPairs.get()), in.items, d, payloadKnown);
}

// The installer's temporary file is created here, in its folder: everything
// about the output that can fail fails before the long compression.
bool CheckOutput(const BuildOptions& o, PendingFile* installer, PendingReport* report, Diagnostics* d) {
  d->Step(msg::CheckingOutput(o.out));
  ClearStaleScratchFiles(o.out, d);
  return CheckOutputTarget(o, d) && CheckReportTarget(o, d) && installer->Open(d) && report->Open(d);
}

// The payload's items, and the launch the config asks for checked against them.
bool ScanAndCheckPayload(const BuildOptions& o, Inputs* in, Diagnostics* d) {
  d->Step(msg::ScanningPayload(o.payload));
  if (!ScanChosenPayload(o.payload, o.choice, &in->items, d)) return false;
  for (const PayloadItem& item : in->items) in->fileCount += !item.isFolder;
  if (in->fileCount == 0) return d->Error(msg::EmptyPayload(o.payload));
  if (o.clampTimes) ClampItemTimes(o.clampTo, &in->items);
  return CheckTheLaunch(o, *in, true, d);
}

// Cheap refusals before the long compression: stub and block alone.
bool CheckFrontOfInstaller(const Inputs& in, Diagnostics* d) {
  return CheckFront(in.stub, in.block, d);
}

// As many threads as asked for (one for each processor the process may use by
// default) as long as their
// memory fits the budget; the thread count never changes the archive's bytes.
bool FitThreadsToMemory(const Inputs& in, CompressionSettings* settings, BuildReport* report, Diagnostics* d) {
  CompressionMemory memory = CompressionMemoryFor(settings->level, settings->segmentSize,
                                                  LargestBlockBytes(in.items, settings->blockSize));
  report->limits = ReadProcessLimits();
  d->Step(msg::ProcessMayUse(report->limits));
  uint64_t budget = MemoryBudgetBytes(settings->memory, report->limits.memory);
  unsigned wanted = EffectiveThreads(settings->threads);
  unsigned threads = ThreadsWithin(memory, budget, wanted);
  if (threads == 0 && settings->segmentSize == kChosenSegments)
    return d->Error(msg::MemoryBudgetTooSmallForWindow(settings->level, archive_writer::kInstallerMaxDictionary,
                                                       memory.For(1), budget));
  uint64_t largeSegments = settings->segmentSize > archive_writer::kInstallerSegmentSize ? settings->segmentSize : 0;
  if (threads == 0)
    return d->Error(msg::MemoryBudgetTooSmall(settings->level, largeSegments, memory.For(1), budget));
  if (threads < wanted && settings->threads != 0)
    d->Warning(msg::ThreadsReducedByMemory(settings->threads, threads, budget));
  settings->threads = threads;
  report->threads = threads;
  report->memoryBudget = budget;
  report->memoryUse = memory.For(threads);
  return true;
}

// A size the user gave, exactly: whole MiB as such, anything else in bytes.
std::string SizeAsGiven(uint64_t bytes) {
  const uint64_t mib = 1 << 20;
  return bytes % mib == 0 ? std::to_string(bytes / mib) + "M" : std::to_string(bytes);
}

bool Compress(const BuildOptions& o, const Inputs& in, const fs::path& archive, BuildReport* report,
              Diagnostics* d) {
  CompressionSettings settings = o.compression;
  if (settings.segmentSize != kChosenSegments && settings.segmentSize > Lzma2Plan::kFirstSplitWithin)
    d->Warning(msg::SegmentsDecodedWhole(SizeAsGiven(settings.segmentSize), FormatBytes(Lzma2Plan::kFirstSplitWithin)));
  if (!FitThreadsToMemory(in, &settings, report, d)) return false;
  d->Step(msg::Compressing(in.fileCount, report->threads, report->memoryUse, report->memoryBudget));
  Clock::time_point start = Clock::now();
  bool ok = WritePayloadArchive(in.items, archive, settings, d, &report->archive);
  report->compressSeconds = SecondsSince(start);
  return ok;
}

// Stub, block and archive into the installer's temporary file, which is then
// read back with the stub's own reader, found the way the stub finds it.
bool AssembleAndReadBack(const Inputs& in, const fs::path& archive, PendingFile* installer, Diagnostics* d) {
  std::error_code ec;
  uint64_t archiveSize = fs::file_size(archive, ec);
  std::string archiveHead;
  if (ec || !ReadFileHead(archive, kConfigScanLimit + 4096, &archiveHead)) return d->Error(msg::CannotReadBack(archive));
  if (!CheckArchivePlacement(in.stub, in.block, archiveHead, archiveSize, d)) return false;
  d->Step(msg::Writing(installer->TempPath()));
  if (!WriteBytes(installer->File(), in.stub, installer->TempPath(), d) ||
      !WriteBytes(installer->File(), in.block, installer->TempPath(), d) ||
      !CopyFileInto(installer->File(), archive, installer->TempPath(), d) || !installer->Close(d))
    return false;
  d->Step(msg::ReadingBack());
  return VerifyInstallerArchive(installer->TempPath(), d);
}

// Signs the installer and reads it back again: a signing tool may cut or
// rewrite the file and still end with exit code 0.
bool SignAndCheckAgain(const Inputs& in, const PendingFile& installer, BuildReport* report, Diagnostics* d) {
  report->signer = in.signing.Describe();
  Clock::time_point start = Clock::now();
  bool ok = SignAndCheck(in.signing, installer.TempPath(), d, &report->signature);
  report->signSeconds = SecondsSince(start);
  return ok;
}

bool CommitInstaller(const BuildOptions& o, const Inputs& in, PendingFile* installer, BuildReport* report,
                     Diagnostics* d) {
  std::error_code ec;
  report->archiveOffset = in.stub.size() + in.block.size();
  report->installerSize = fs::file_size(installer->TempPath(), ec);
  return installer->Commit(o.force, d);
}

}  // namespace

bool BuildInstaller(const BuildOptions& options, Diagnostics* d, BuildReport* report) {
  BuildReport unused;
  if (!report) report = &unused;
  Clock::time_point start = Clock::now();
  report->stub = options.stub;
  if (!CheckCompressionSettings(options.compression, d) || !CheckDepFileTarget(options, d)) return false;
  Inputs in;
  // What can fail before the output is touched, in the order its faults are
  // reported: the stub's bytes, the branding files, the signing set-up, the
  // stub's own image; then the config.
  bool versionInfoPasses = CheckVersionInfoValues(options, d);
  bool inputsPass = ReadStub(options, &in, d) && LoadBrandingInputs(options.branding, &in.branding, d) &&
                    PlanSigning(options.signing, &in.signing, d) && BrandAndCheckStub(options, &in, d) &&
                    versionInfoPasses;
  if (inputsPass || d->OnlyDoubts()) inputsPass = ReadConfig(options, &in, d) && inputsPass;
  if (!inputsPass) {
    // The launch's doubts too, without touching the output.
    if (d->OnlyDoubts()) ScanAndCheckPayload(options, &in, d);
    return false;
  }
  PendingFile installer(options.out);
  PendingReport reportFile(options.report);
  if (!CheckOutput(options, &installer, &reportFile, d) || !ScanAndCheckPayload(options, &in, d) ||
      !CheckFrontOfInstaller(in, d))
    return false;
  TempFileGuard archive(SiblingTempPath(options.out, ScratchTag::kArchive));
  bool built = Compress(options, in, archive.Path(), report, d) &&
               AssembleAndReadBack(in, archive.Path(), &installer, d) &&
               SignAndCheckAgain(in, installer, report, d) && CommitInstaller(options, in, &installer, report, d);
  report->totalSeconds = SecondsSince(start);
  return built && reportFile.Write(options, report, options.out, d) && WriteDepFile(options, in.items, d);
}

bool CheckBuildInputs(const BuildOptions& options, Diagnostics* d) {
  Inputs in;
  bool configPasses = ReadConfig(options, &in, d);
  if (!configPasses && !d->OnlyDoubts()) return false;
  bool launchPasses =
      options.payload.empty() ? CheckTheLaunch(options, in, false, d) : ScanAndCheckPayload(options, &in, d);
  return configPasses && launchPasses;
}

}  // namespace builder
