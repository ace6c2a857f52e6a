/*
 * Runs a chain of checks over one installer and gathers the results as lines in a VerifyFindings,
 * where any entry in differences means failure. The layout comes first and ends the run if it
 * fails, as does an item list that cannot be read, because the later steps build on both. After
 * that the decode, the signature and the comparison with a folder do not stop one another, so one
 * run reports the faults of all three. The decode also supplies the digests that ComparePayload
 * sets against the files on disk.
 */
#include "tools/builder/list/InstallerVerify.h"

#include <cinttypes>
#include <map>
#include <system_error>

#include "tools/builder/config/ConfigCheck.h"
#include "tools/builder/format/ConfigScan.h"
#include "tools/builder/format/InstallerReader.h"
#include "tools/builder/list/ListMessages.h"
#include "tools/builder/payload/PayloadScan.h"
#include "tools/builder/sign/Authenticode.h"
#include "tools/builder/sign/SignMessages.h"
#include "tools/builder/sign/SignerCheck.h"
#include "tools/builder/support/Diagnostics.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/JsonText.h"
#include "tools/builder/support/LittleEndian.h"
#include "tools/builder/support/MessageForms.h"
#include "tools/builder/support/PeSniff.h"
#include "tools/builder/support/Sha256.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

// Whether the PE header's security directory names anything at all: an
// unsigned installer has nothing there, and that is no fault.
bool NamesASignature(const fs::path& installer) {
  std::string head;
  uint32_t pe = 0;
  size_t entry = 0;
  if (!ReadFileHead(installer, 64 * 1024, &head) || SniffPe(head, &pe) != PeSniff::kPe ||
      FindPeDirectory(head, pe, kPeCertificateDirectory, &entry) != PeDirectory::kFound)
    return false;
  // The entry is two little-endian 32-bit values, the certificate table's file offset and its
  // size. One nonzero value is enough, so a half-filled entry goes to CheckSignature to be judged
  // there and does not pass as unsigned.
  return Get32(head, entry) != 0 || Get32(head, entry + 4) != 0;
}

// Each path through here adds exactly one line, either a passed config or a difference, and a
// difference makes VerifyInstaller stop.
void CheckLayout(const fs::path& installer, VerifyFindings* f) {
  std::string head;
  uint32_t pe = 0;
  if (!ReadFileHead(installer, 64 * 1024, &head) || SniffPe(head, &pe) != PeSniff::kPe) {
    f->differences.push_back(msg::VerifyNotPe(installer));
    return;
  }
  FILE* file = OpenFile(installer, "rb");
  std::string text;
  // A file that does not open gets the same finding as an unreadable block.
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

// The signature as a verifier sees it: the digest first (a signature vouches
// only for the bytes it hashes), then the signer's own signature and its trust.
void CheckSignature(const fs::path& installer, bool strict, VerifyFindings* f) {
  CertificateTable table;
  SignedDigest signedDigest;
  std::string why, der, digest;
  // Set first so that each early return leaves "bad". Only the unchecked, untrusted and trusted
  // outcomes below replace it; an invalid signer's signature keeps it.
  f->signatureState = "bad";
  // Each call feeds the next: the table locates the signature, der holds its bytes, signedDigest
  // what was parsed from them. Evaluation stops at the first failure, so why holds that step's
  // reason.
  if (!FindCertificateTable(installer, &table, &why) || !ReadSignatureBytes(installer, table, &der, &why) ||
      !ParseSignedDigest(der, &signedDigest, &why)) {
    f->differences.push_back(msg::VerifySignatureFault(why));
    return;
  }
  if (signedDigest.algorithm != kSha256Oid) {
    f->differences.push_back(msg::VerifySignatureFault(msg::UnsupportedImageDigest(signedDigest.algorithm)));
    return;
  }
  if (!ImageDigestSha256(installer, table, &digest)) {
    f->differences.push_back(msg::VerifySignatureFault(msg::CertificateTableUnreadable()));
    return;
  }
  if (digest != signedDigest.digest) {
    f->differences.push_back(msg::VerifySignatureFault(msg::ImageDigestMismatch()));
    return;
  }
  f->passed.push_back(msg::DigestMatches());
  SignerCheck signer = CheckSigner(der, signedDigest.signedContent);
  f->signer = signer.signer;
  f->checker = signer.checker;
  // The digest has already matched here, so a missing verifier is only a note by default. Strict
  // turns the same text into a difference, while the state stays "unchecked".
  if (!signer.checked) {
    f->signatureState = "unchecked";
    std::string note = msg::SignatureNotChecked();
    if (strict) f->differences.push_back(msg::VerifySignatureFault(note + msg::StrictWantsTrust()));
    else f->notes.push_back(note);
  } else if (!signer.valid) {
    f->differences.push_back(msg::VerifySignatureFault(msg::SignatureInvalid(signer.checker, signer.problem)));
  } else if (!signer.trusted) {
    // The signature itself is valid, so it is recorded as passed even in strict mode, where the
    // missing trust is added as a difference besides.
    f->signatureState = "untrusted";
    f->passed.push_back(msg::SignerValid(signer.signer, signer.checker));
    std::string note = msg::SignerNotTrusted(signer.signer, signer.problem);
    if (strict) f->differences.push_back(msg::VerifySignatureFault(note + msg::StrictWantsTrust()));
    else f->notes.push_back(note);
  } else {
    f->signatureState = "trusted";
    f->passed.push_back(msg::SignerTrusted(signer.signer, signer.checker));
  }
}

// Matches folder items with stored ones by archive path and removes each match from the map, so
// what is left at the end exists only in the installer. An item gets at most one finding, tested
// in the order kind, size, content, so only files of equal size are hashed.
void ComparePayload(const std::vector<ListedItem>& items, const std::vector<std::string>& digests,
                    const VerifyOptions& options, VerifyFindings* f) {
  const fs::path& payload = options.payload;
  std::vector<PayloadItem> folder;
  Diagnostics scan;
  if (!ScanChosenPayload(payload, options.choice, &folder, &scan)) {
    f->differences.push_back(msg::VerifyPayloadFault(scan.FirstError()));
    return;
  }
  std::map<std::string, size_t> stored;
  // Deletion markers have no counterpart in a folder, so they are left out and do not show up as
  // extra items.
  for (size_t i = 0; i < items.size(); ++i)
    if (!items[i].isAnti) stored[items[i].path] = i;
  // The count so far is kept so that earlier archive or signature faults do not hold back the
  // payload's own passed line.
  size_t files = 0, folders = 0, before = f->differences.size();
  for (const PayloadItem& item : folder) {
    auto it = stored.find(item.archivePath);
    if (it == stored.end()) {
      f->differences.push_back(msg::MissingFromInstaller(item.archivePath));
      continue;
    }
    const ListedItem& in = items[it->second];
    // The bounds check covers digests being shorter than items: a missing entry reads as an empty
    // string, which counts as a content difference for a file that is not empty.
    const std::string& decoded = it->second < digests.size() ? digests[it->second] : std::string();
    // Erasing invalidates the iterator, so in and decoded must be taken before this.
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
    // Two empty files are equal by size alone, so the stored digest is not consulted for them, but
    // the source must still be readable.
    std::string digest;
    if (!Sha256OfFile(item.sourcePath, &digest)) {
      f->differences.push_back(msg::SourceUnreadable(item.archivePath, item.sourcePath));
    } else if (in.size > 0 && digest != decoded) {
      f->differences.push_back(msg::SourceHashDiffers(item.archivePath));
    }
  }
  for (const auto& extra : stored)
    f->differences.push_back(msg::NotInFolder(extra.first));
  if (f->differences.size() == before)
    f->passed.push_back("payload: matches " + PathToUtf8(payload) + " (" + msg::Counted(files, "file", "files") + ", " +
                        msg::Counted(folders, "folder", "folders") + ": names, sizes, contents)");
}

}  // namespace

VerifyFindings VerifyInstaller(const fs::path& installer, const VerifyOptions& options) {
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
  std::vector<std::string> digests;
  // Digests are asked for only when a folder will be compared.
  if (VerifyInstallerArchive(installer, &decode, options.payload.empty() ? nullptr : &digests))
    f.passed.push_back("archive: " + std::to_string(items.size()) + " items; every item decodes and matches its CRC");
  else
    f.differences.push_back(msg::VerifyArchiveFault(decode.FirstError()));
  if (!NamesASignature(installer))
    f.passed.push_back("signature: none");
  else
    CheckSignature(installer, options.strict, &f);
  if (!options.payload.empty()) ComparePayload(items, digests, options, &f);
  return f;
}

void PrintVerifyFindings(const VerifyFindings& f, FILE* out, size_t limit) {
  for (const std::string& line : f.passed) fprintf(out, "%s\n", line.c_str());
  for (const std::string& line : f.notes) fprintf(out, "note: %s\n", line.c_str());
  if (f.Ok()) {
    fputs("verify: ok\n", out);
    return;
  }
  fprintf(out, "verify: %zu difference%s\n", f.differences.size(), f.differences.size() == 1 ? "" : "s");
  for (size_t i = 0; i < f.differences.size() && i < limit; ++i) fprintf(out, "  %s\n", f.differences[i].c_str());
  // With the default limit, 25 differences print 20 lines and then "... and 5 more"; exactly 20
  // print no such line.
  if (f.differences.size() > limit) fprintf(out, "  ... and %zu more\n", f.differences.size() - limit);
}

void PrintVerifyJson(const fs::path& installer, const VerifyFindings& f, FILE* out) {
  auto list = [](const std::vector<std::string>& lines) {
    std::string j = "[";
    for (size_t i = 0; i < lines.size(); ++i) j += (i ? ", " : "") + JsonString(lines[i]);
    return j + "]";
  };
  // An empty signer or checker becomes null, so scripts need not treat an empty string as a
  // special case.
  auto textOrNull = [](const std::string& text) { return text.empty() ? std::string("null") : JsonString(text); };
  std::string j = "{\n  \"installer\": " + JsonString(PathToUtf8(installer)) + ",\n  \"ok\": " +
                  (f.Ok() ? "true" : "false") + ",\n  \"signature\": {\"state\": " + JsonString(f.signatureState) +
                  ", \"signer\": " + textOrNull(f.signer) + ", \"checkedWith\": " + textOrNull(f.checker) +
                  "},\n  \"passed\": " + list(f.passed) + ",\n  \"notes\": " + list(f.notes) +
                  ",\n  \"differences\": " + list(f.differences) + "\n}\n";
  fputs(j.c_str(), out);
}

}  // namespace builder
