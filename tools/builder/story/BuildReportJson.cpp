#include "tools/builder/story/BuildReportJson.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/builder/story/BuildMessages.h"
#include "tools/builder/format/InstallerReader.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/JsonText.h"
#include "tools/builder/support/PendingFile.h"
#include "tools/builder/support/Sha256.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

std::string Str(const std::string& text) { return JsonString(text); }
std::string PathOrNull(const fs::path& path) { return path.empty() ? "null" : Str(PathToUtf8(path)); }
std::string Num(uint64_t value) { return std::to_string(value); }
std::string Bool(bool value) { return value ? "true" : "false"; }
std::string Seconds(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.3f", value);
  return text;
}

const char* SignatureState(SignatureOutcome outcome) {
  switch (outcome) {
    case SignatureOutcome::kSigned: return "signed";
    case SignatureOutcome::kCommandLeftNone: return "command left no signature";
    default: return "unsigned";
  }
}

}  // namespace

std::string BuildReportJson(const BuildOptions& o, const BuildReport& r, const fs::path& installer) {
  std::string j = "{\n";
  j += "  \"installer\": " + PathOrNull(o.out) + ",\n";
  j += "  \"sha256\": " + Str(r.sha256) + ",\n";
  j += "  \"inputs\": {\"stub\": " + PathOrNull(r.stub) + ", \"payload\": " + PathOrNull(o.payload) +
       ", \"config\": " + PathOrNull(o.config) + ", \"icon\": " + PathOrNull(o.branding.icon) +
       ", \"manifest\": " + PathOrNull(o.branding.manifest) + "},\n";
  const CompressionSettings& c = o.compression;
  j += "  \"options\": {\"level\": " + Num(c.level) + ", \"blockSize\": " + Num(c.blockSize) +
       ", \"segmentSize\": " + (c.segmentSize == kChosenSegments ? std::string("null") : Num(c.segmentSize)) +
       ", \"optimize\": " + (c.segmentSize == kChosenSegments ? Str(OptimizeName(c.optimize)) : std::string("null")) +
       ", \"threadsAsked\": " + Num(c.threads) + ", \"threads\": " + Num(r.threads) +
       ", \"memoryBudget\": " + (r.memoryBudget == UINT64_MAX ? std::string("null") : Num(r.memoryBudget)) +
       ", \"memoryEstimate\": " + Num(r.memoryUse) + ", \"strict\": " + Bool(o.strict) +
       ", \"mtime\": " + (o.clampTimes ? Num(uint64_t(o.signing.signingTime)) : std::string("null")) +
       ", \"versionInfo\": {";
  for (size_t i = 0; i < o.branding.versionInfo.size(); ++i)
    j += (i ? ", " : "") + Str(o.branding.versionInfo[i].first) + ": " + Str(o.branding.versionInfo[i].second);
  j += "}},\n";
  const ProcessLimits& l = r.limits;
  j += "  \"limits\": {\"processors\": " + Num(l.processors) + ", \"processorsFrom\": " + Str(l.processorsFrom) +
       ", \"memory\": " + (l.memory ? Num(l.memory) : std::string("null")) + ", \"memoryFrom\": " +
       Str(l.memoryFrom) + "},\n";
  const ArchiveSummary& a = r.archive;
  j += "  \"sizes\": {\"installer\": " + Num(r.installerSize) + ", \"archiveOffset\": " + Num(r.archiveOffset) +
       ", \"files\": " + Num(a.files) + ", \"x86Files\": " + Num(a.codeFiles) + ", \"folders\": " + Num(a.folders) +
       ", \"dataBytes\": " + Num(a.dataBytes) + ", \"compressionUnits\": " + Num(a.compressionUnits) + "},\n";
  j += "  \"blocks\": [";
  uint64_t offset = 0;
  std::vector<ListedItem> items;
  std::vector<ListedBlock> blocks;
  Diagnostics read;  // the installer was read back already; a failure here only leaves the list empty
  ReadInstallerItems(installer, &offset, &items, &read, &blocks);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const ListedBlock& b = blocks[i];
    j += std::string(i ? "," : "") + "\n    {\"block\": " + Num(i + 1) + ", \"method\": " + Str(b.method) +
         ", \"files\": " + Num(b.files) + ", \"unpackedSize\": " + Num(b.unpacked) +
         ", \"packedSize\": " + Num(b.packed) + ", \"dictionary\": " + Num(b.dictionary) + "}";
  }
  j += "],\n";
  j += "  \"times\": {\"compressSeconds\": " + Seconds(r.compressSeconds) + ", \"signSeconds\": " +
       Seconds(r.signSeconds) + ", \"totalSeconds\": " + Seconds(r.totalSeconds) + "},\n";
  j += "  \"signature\": {\"state\": " + Str(SignatureState(r.signature)) + ", \"tool\": " +
       (r.signature == SignatureOutcome::kUnsigned ? std::string("null") : Str(r.signer)) + "}\n";
  return j + "}\n";
}

PendingReport::PendingReport(const fs::path& path) : path_(path) {}

PendingReport::~PendingReport() {
  if (file_) fclose(file_);
}

bool PendingReport::Open(Diagnostics* d) {
  if (path_.empty()) return true;
  temp_.reset(new TempFileGuard(SiblingTempPath(path_, ScratchTag::kPartial)));
  file_ = OpenFile(temp_->Path(), "wb");
  return file_ || d->Error(msg::CannotCreateReport(path_, strerror(errno)));
}

bool PendingReport::Write(const BuildOptions& o, BuildReport* r, const fs::path& installer, Diagnostics* d) {
  if (!file_) return true;
  if (!Sha256OfFile(installer, &r->sha256)) return d->Error(msg::CannotReadBack(installer));
  std::string json = BuildReportJson(o, *r, installer);
  Diagnostics write;
  bool ok = WriteBytes(file_, json, temp_->Path(), &write);
  ok = fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (!ok) return d->Error(msg::CannotWriteReport(path_, write.Failed() ? write.FirstError() : std::string()));
  std::string error;
  if (!RenameOver(temp_->Path(), path_, &error)) return d->Error(msg::CannotWriteReport(path_, error));
  temp_->Keep();
  return true;
}

}  // namespace builder
