#include "tools/builder/format/InstallerLayout.h"

#include <algorithm>
#include <cstring>

#include "tools/builder/format/FormatMessages.h"
#include "tools/builder/support/PeSniff.h"

namespace builder {

const char kConfigStartMarker[] = ";!@Install@!UTF-8!";
const char kConfigEndMarker[] = ";!@InstallEnd@!";
const std::string kArchiveSignature("7z\xBC\xAF\x27\x1C", 6);

bool CheckStubIsExecutable(const std::string& stub, Diagnostics* d) {
  uint32_t peOffset = 0;
  switch (SniffPe(stub, &peOffset)) {
    case PeSniff::kNoMz: return d->Error(msg::StubNotExecutable("MZ"));
    case PeSniff::kNoPe: return d->Error(msg::StubNotExecutable("PE"));
    case PeSniff::kPe: break;
  }
  return true;
}

bool CheckStubMarkers(const std::string& stub, Diagnostics* d) {
  size_t at = stub.find(kConfigStartMarker);
  if (at != std::string::npos) return d->Error(msg::StubHoldsStartMarker(at));
  at = stub.find(kConfigEndMarker);
  if (at != std::string::npos) return d->Error(msg::StubHoldsEndMarker(at));
  at = stub.find(kArchiveSignature);
  if (at != std::string::npos) return d->Error(msg::StubHoldsSignature(at));
  return true;
}

bool CheckConfigBytes(const std::string& text, Diagnostics* d) {
  // The stub's block reader fails on a zero byte inside the block.
  size_t at = text.find('\0');
  if (at != std::string::npos) return d->Error(msg::ConfigHoldsZero(at));
  // The reader stops at the first end marker: one inside the text would cut it
  // short, and the archive search would stop at a signature inside it. Checked on
  // text plus end marker so that a marker made of the text's tail and the
  // appended marker counts too.
  std::string withEnd = text + kConfigEndMarker;
  at = withEnd.find(kConfigEndMarker);
  if (at != text.size()) return d->Error(msg::ConfigHoldsEndMarker(at));
  at = text.find(kArchiveSignature);
  if (at != std::string::npos) return d->Error(msg::ConfigHoldsSignature(at));
  return true;
}

std::string MakeConfigBlock(const std::string& text) {
  return kConfigStartMarker + text + kConfigEndMarker;
}

uint64_t ConfigTextLimit(uint64_t stubSize) {
  uint64_t markers = MakeConfigBlock(std::string()).size();
  return stubSize + markers >= kConfigScanLimit ? 0 : kConfigScanLimit - stubSize - markers;
}

bool CheckFront(const std::string& stub, const std::string& block, Diagnostics* d) {
  std::string front = stub + block;
  // Searched across the boundaries too: the stub's tail and the block's head (or
  // the archive's head, which is always the signature) could together form a
  // sequence neither holds alone.
  if (!block.empty()) {
    size_t at = front.find(kConfigStartMarker);
    if (at != stub.size()) return d->Error(msg::StartMarkerMisplaced(at, stub.size()));
  }
  size_t at = (front + kArchiveSignature).find(kArchiveSignature);
  if (at != front.size()) return d->Error(msg::SignatureMisplaced(at, front.size()));
  if (!block.empty() && front.size() > kConfigScanLimit) 
    return d->Error(msg::BlockPastScan(front.size(), stub.size(), block.size() - MakeConfigBlock("").size(),
                                       ConfigTextLimit(stub.size())));
  if (front.size() >= kArchiveSearchLimit) return d->Error(msg::ArchivePastSearch(front.size()));
  return true;
}

bool CheckArchivePlacement(const std::string& stub, const std::string& block, const std::string& archiveHead,
                           uint64_t archiveSize, Diagnostics* d) {
  if (block.empty()) {
    // Without a block the stub's scan runs on into the archive (a stored file may
    // hold the marker as plain bytes), up to the buffer that passes the limit.
    std::string scanned = stub + archiveHead;
    scanned.resize(std::min<size_t>(scanned.size(), kConfigScanLimit + 4096));
    size_t at = scanned.find(kConfigStartMarker);
    if (at != std::string::npos) return d->Error(msg::ArchiveHoldsStartMarker(at));
  }
  uint64_t total = stub.size() + block.size() + archiveSize;
  if (archiveSize > kMaxInstallerSize || total > kMaxInstallerSize) return d->Error(msg::InstallerTooLarge(total));
  return true;
}

bool CheckLayout(const std::string& stub, const std::string& block, const std::string& archiveHead,
                 uint64_t archiveSize, Diagnostics* d) {
  return CheckFront(stub, block, d) && CheckArchivePlacement(stub, block, archiveHead, archiveSize, d);
}

}  // namespace builder
