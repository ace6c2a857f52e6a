#include "tools/builder/list/InstallerVerify.h"

#include <lzma.h>

#include <cinttypes>
#include <map>
#include <system_error>

#include "tools/builder/config/ConfigCheck.h"
#include "tools/builder/format/ConfigScan.h"
#include "tools/builder/format/InstallerReader.h"
#include "tools/builder/payload/PayloadScan.h"
#include "tools/builder/sign/SignAndCheck.h"
#include "tools/builder/support/Catalogue.h"
#include "tools/builder/support/Diagnostics.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/LittleEndian.h"
#include "tools/builder/support/PeSniff.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

bool FileCrc(const fs::path& path, uint32_t* crc) {
  FILE* f = OpenFile(path, "rb");
  if (!f) return false;
  std::vector<uint8_t> buffer(1 << 20);
  *crc = 0;
  size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), f)) > 0) *crc = lzma_crc32(buffer.data(), got, *crc);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// Whether the PE header's security directory names anything at all: an
// unsigned installer has nothing there, and that is no fault.
bool NamesASignature(const fs::path& installer) {
  std::string head;
  uint32_t pe = 0;
  size_t entry = 0;
  if (!ReadFileHead(installer, 64 * 1024, &head) || SniffPe(head, &pe) != PeSniff::kPe ||
      FindPeDirectory(head, pe, kPeCertificateDirectory, &entry) != PeDirectory::kFound)
    return false;
  return Get32(head, entry) != 0 || Get32(head, entry + 4) != 0;
}

void CheckLayout(const fs::path& installer, VerifyFindings* f) {
  std::string head;
  uint32_t pe = 0;
  if (!ReadFileHead(installer, 64 * 1024, &head) || SniffPe(head, &pe) != PeSniff::kPe) {
    f->differences.push_back(msg::VerifyNotPe(installer));
    return;
  }
  FILE* file = OpenFile(installer, "rb");
  std::string text;
  ConfigScanResult scan = file ? ScanConfigBlock(file, &text) : ConfigScanResult::Unreadable;
  if (file) fclose(file);
  if (scan == ConfigScanResult::Unreadable) {
    f->differences.push_back(msg::VerifyConfigUnreadable());
  } else if (scan == ConfigScanResult::Block) {
    ConfigCheckResult config = CheckConfigText(text);
    if (!config.ok)
      f->differences.push_back(msg::VerifyConfigRefused(config.line, config.reason));
    else
      f->passed.push_back("config: " + msg::Counted(config.pairs.size(), "pair", "pairs") + " the stub reads");
  } else {
    f->passed.push_back("config: none (the stub's built-in settings apply)");
  }
}

void ComparePayload(const std::vector<ListedItem>& items, const fs::path& payload, VerifyFindings* f) {
  std::vector<PayloadItem> folder;
  Diagnostics scan;
  if (!ScanPayload(payload, &folder, &scan)) {
    f->differences.push_back(msg::VerifyPayloadFault(scan.FirstError()));
    return;
  }
  std::map<std::string, const ListedItem*> stored;
  for (const ListedItem& item : items)
    if (!item.isAnti) stored[item.path] = &item;
  size_t files = 0, folders = 0, before = f->differences.size();
  for (const PayloadItem& item : folder) {
    auto it = stored.find(item.archivePath);
    if (it == stored.end()) {
      f->differences.push_back(msg::MissingFromInstaller(item.archivePath));
      continue;
    }
    const ListedItem& in = *it->second;
    stored.erase(it);
    if (in.isFolder != item.isFolder) {
      f->differences.push_back(msg::KindDiffers(item.archivePath, payload, item.isFolder, in.isFolder));
      continue;
    }
    if (item.isFolder) {
      ++folders;
      continue;
    }
    ++files;
    if (in.size != item.size) {
      f->differences.push_back(msg::SizeDiffers(item.archivePath, item.size, in.size));
      continue;
    }
    uint32_t crc = 0;
    if (!FileCrc(item.sourcePath, &crc)) {
      f->differences.push_back(msg::SourceUnreadable(item.archivePath, item.sourcePath));
    } else if (in.size > 0 && (!in.hasCrc || in.crc != crc)) {
      f->differences.push_back(msg::ContentDiffers(item.archivePath));
    }
  }
  for (const auto& extra : stored)
    f->differences.push_back(msg::NotInFolder(extra.first));
  if (f->differences.size() == before)
    f->passed.push_back("payload: matches " + PathToUtf8(payload) + " (" + msg::Counted(files, "file", "files") + ", " +
                        msg::Counted(folders, "folder", "folders") + ": names, sizes, contents)");
}

}  // namespace

VerifyFindings VerifyInstaller(const fs::path& installer, const fs::path& payload) {
  VerifyFindings f;
  CheckLayout(installer, &f);
  if (!f.Ok()) return f;
  uint64_t offset = 0;
  std::vector<ListedItem> items;
  Diagnostics read, decode;
  if (!ReadInstallerItems(installer, &offset, &items, &read)) {
    f.differences.push_back(msg::VerifyLayoutFault(read.FirstError()));
    return f;
  }
  f.passed.push_back("layout: archive at offset " + std::to_string(offset) + ", where the stub finds it");
  if (VerifyInstallerArchive(installer, &decode))
    f.passed.push_back("archive: " + std::to_string(items.size()) + " items; every item decodes and matches its CRC");
  else
    f.differences.push_back(msg::VerifyArchiveFault(decode.FirstError()));
  std::string why;
  if (!NamesASignature(installer))
    f.passed.push_back("signature: none");
  else if (HasCertificateTable(installer, &why))
    f.passed.push_back("signature: a PKCS#7 certificate table inside the file");
  else
    f.differences.push_back(msg::VerifySignatureFault(why));
  if (!payload.empty()) ComparePayload(items, payload, &f);
  return f;
}

void PrintVerifyFindings(const VerifyFindings& f, FILE* out, size_t limit) {
  for (const std::string& line : f.passed) fprintf(out, "%s\n", line.c_str());
  if (f.Ok()) {
    fputs("verify: ok\n", out);
    return;
  }
  fprintf(out, "verify: %zu difference%s\n", f.differences.size(), f.differences.size() == 1 ? "" : "s");
  for (size_t i = 0; i < f.differences.size() && i < limit; ++i) fprintf(out, "  %s\n", f.differences[i].c_str());
  if (f.differences.size() > limit) fprintf(out, "  ... and %zu more\n", f.differences.size() - limit);
}

}  // namespace builder
