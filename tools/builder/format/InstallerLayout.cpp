#include "tools/builder/format/InstallerLayout.h"

#include <algorithm>
#include <cstring>

#include "tools/builder/support/PeSniff.h"

namespace builder {

const char kConfigStartMarker[] = ";!@Install@!UTF-8!";
const char kConfigEndMarker[] = ";!@InstallEnd@!";
const std::string kArchiveSignature("7z\xBC\xAF\x27\x1C", 6);

namespace {

std::string Offset(uint64_t value) { return std::to_string(value); }

}  // namespace

std::string CheckStubIsExecutable(const std::string& stub) {
  uint32_t peOffset = 0;
  switch (SniffPe(stub, &peOffset)) {
    case PeSniff::kNoMz: return "the stub is not a Windows executable (no MZ header)";
    case PeSniff::kNoPe: return "the stub is not a Windows executable (no PE header)";
    case PeSniff::kPe: break;
  }
  return std::string();
}

std::string CheckStubMarkers(const std::string& stub) {
  size_t at = stub.find(kConfigStartMarker);
  if (at != std::string::npos)
    return "the stub contains the config start marker at offset " + Offset(at) +
           "; the stub would read its own image as the config block";
  at = stub.find(kConfigEndMarker);
  if (at != std::string::npos)
    return "the stub contains the config end marker at offset " + Offset(at);
  at = stub.find(kArchiveSignature);
  if (at != std::string::npos)
    return "the stub contains the 7z signature at offset " + Offset(at) +
           "; the archive search could stop inside the stub";
  return std::string();
}

std::string CheckStubImage(const std::string& stub) {
  std::string why = CheckStubIsExecutable(stub);
  return why.empty() ? CheckStubMarkers(stub) : why;
}

std::string CheckConfigBytes(const std::string& text) {
  // The stub's block reader fails on a zero byte inside the block.
  size_t at = text.find('\0');
  if (at != std::string::npos) return "the config text contains a zero byte at offset " + Offset(at);
  // The reader stops at the first end marker: one inside the text would cut it
  // short, and the archive search would stop at a signature inside it. Checked on
  // text plus end marker so that a marker made of the text's tail and the
  // appended marker counts too.
  std::string withEnd = text + kConfigEndMarker;
  at = withEnd.find(kConfigEndMarker);
  if (at != text.size()) return "the config text contains the end marker \";!@InstallEnd@!\" at offset " + Offset(at);
  at = text.find(kArchiveSignature);
  if (at != std::string::npos) return "the config text contains the 7z signature at offset " + Offset(at);
  return std::string();
}

std::string MakeConfigBlock(const std::string& text) {
  return kConfigStartMarker + text + kConfigEndMarker;
}

std::string CheckFront(const std::string& stub, const std::string& block) {
  std::string front = stub + block;
  // Searched across the boundaries too: the stub's tail and the block's head (or
  // the archive's head, which is always the signature) could together form a
  // sequence neither holds alone.
  if (!block.empty()) {
    size_t at = front.find(kConfigStartMarker);
    if (at != stub.size())
      return "a config start marker would be found at offset " + Offset(at) + " instead of " + Offset(stub.size());
  }
  size_t at = (front + kArchiveSignature).find(kArchiveSignature);
  if (at != front.size())
    return "the 7z signature would be found at offset " + Offset(at) + " instead of " + Offset(front.size());
  if (!block.empty() && front.size() > kConfigScanLimit)
    return "the config block ends at offset " + Offset(front.size()) +
           ", past the first 1,048,576 bytes the stub searches";
  if (front.size() >= kArchiveSearchLimit)
    return "the archive would start at offset " + Offset(front.size()) +
           ", past the first 8 MiB the stub searches";
  return std::string();
}

std::string CheckArchivePlacement(const std::string& stub, const std::string& block, const std::string& archiveHead,
                                  uint64_t archiveSize) {
  if (block.empty()) {
    // Without a block the stub's scan runs on into the archive (a stored file may
    // hold the marker as plain bytes), up to the buffer that passes the limit.
    std::string scanned = stub + archiveHead;
    scanned.resize(std::min<size_t>(scanned.size(), kConfigScanLimit + 4096));
    size_t at = scanned.find(kConfigStartMarker);
    if (at != std::string::npos)
      return "the archive holds a config start marker at offset " + Offset(at) +
             " of the installer, where the stub would take it for a config block; give a config file";
  }
  uint64_t total = stub.size() + block.size() + archiveSize;
  if (archiveSize > kMaxInstallerSize || total > kMaxInstallerSize)
    return "the installer would be " + Offset(total) + " bytes; Windows cannot run an executable of 4 GiB or more";
  return std::string();
}

std::string CheckLayout(const std::string& stub, const std::string& block, const std::string& archiveHead,
                        uint64_t archiveSize) {
  std::string why = CheckFront(stub, block);
  return why.empty() ? CheckArchivePlacement(stub, block, archiveHead, archiveSize) : why;
}

}  // namespace builder
