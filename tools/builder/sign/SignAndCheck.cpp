#include "tools/builder/sign/SignAndCheck.h"

#include <cstdio>
#include <system_error>

#include "tools/builder/format/InstallerLayout.h"
#include "tools/builder/format/InstallerReader.h"
#include "tools/builder/support/Catalogue.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/LittleEndian.h"
#include "tools/builder/support/PeSniff.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kPkcsSignedData = 2;  // WIN_CERTIFICATE.wCertificateType

// count bytes at offset of file.
bool ReadFileRange(const fs::path& file, uint64_t offset, size_t count, std::string* bytes) {
  FILE* f = OpenFile(file, "rb");
  if (!f) return false;
#ifdef _WIN32
  bool placed = _fseeki64(f, int64_t(offset), SEEK_SET) == 0;
#else
  bool placed = fseeko(f, off_t(offset), SEEK_SET) == 0;
#endif
  bytes->assign(count, '\0');
  bool read = placed && fread(&(*bytes)[0], 1, count, f) == count;
  fclose(f);
  return read;
}

bool No(const std::string& what, std::string* why) {
  *why = what;
  return false;
}

}  // namespace

bool HasCertificateTable(const fs::path& file, std::string* why) {
  std::string head;
  std::error_code ec;
  uint64_t size = fs::file_size(file, ec);
  if (ec || !ReadFileHead(file, 64 * 1024, &head)) return No(msg::InstallerUnreadable(), why);
  uint32_t pe = 0;
  if (SniffPe(head, &pe) != PeSniff::kPe) return No(msg::InstallerNotPe(), why);
  size_t entry = 0;
  switch (FindPeDirectory(head, pe, kPeCertificateDirectory, &entry)) {
    case PeDirectory::kCutShort: return No(msg::PeHeaderCutShort(), why);
    case PeDirectory::kUnknownKind: return No(msg::UnknownPeOptionalHeader(), why);
    case PeDirectory::kAbsent: return No(msg::NoSecurityDirectory(), why);
    case PeDirectory::kFound: break;
  }
  // The entry must lie within the optional header as its size field declares it.
  size_t optional = size_t(pe) + 24;
  if (Get16(head, pe + 20) < entry + 8 - optional) return No(msg::NoSecurityDirectory(), why);
  uint32_t offset = Get32(head, entry), length = Get32(head, entry + 4);
  if (offset == 0 || length == 0) return No(msg::SecurityDirectoryEmpty(), why);
  if (length < 8 || uint64_t(offset) + length > size)
    return No(msg::SecurityDirectoryOutside(), why);
  std::string certificate;
  if (!ReadFileRange(file, offset, 8, &certificate) || certificate.size() != 8)
    return No(msg::CertificateTableUnreadable(), why);
  uint32_t entryLength = Get32(certificate, 0);
  if (entryLength < 8 || entryLength > length || Get16(certificate, 6) != kPkcsSignedData)
    return No(msg::NoPkcs7Signature(), why);
  return true;
}

bool SignAndCheck(const SigningPlan& plan, const fs::path& installer, Diagnostics* d, SignatureOutcome* outcome) {
  SignatureOutcome unused;
  if (!outcome) outcome = &unused;
  *outcome = SignatureOutcome::kUnsigned;
  if (plan.kind == SigningPlan::Kind::kNone) return true;
  d->Step(msg::SigningWith(plan.Describe()));
  if (!SignFile(plan, installer, d)) return false;
  std::error_code ec;
  uint64_t signedSize = fs::file_size(installer, ec);
  if (ec || signedSize > kMaxInstallerSize) return d->Error(msg::SignedInstallerTooLarge());
  // The same read-back as before signing: what the tool left must still be an
  // installer the stub can unpack.
  d->Step(msg::ReadingSignedBack());
  {
    Diagnostics::About about(d, msg::AfterSigningWith(plan.Describe()));
    if (!VerifyInstallerArchive(installer, d)) return false;
  }
  std::string why;
  if (HasCertificateTable(installer, &why)) {
    *outcome = SignatureOutcome::kSigned;
    return true;
  }
  *outcome = SignatureOutcome::kCommandLeftNone;
  std::string missing = msg::SignatureNotFound(plan.Describe(), why);
  if (plan.BuiltIn()) return d->Error(missing);
  // A signing command may sign in a way we cannot see; --strict refuses that.
  return d->Doubt(missing);
}

}  // namespace builder
