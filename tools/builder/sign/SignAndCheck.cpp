#include "tools/builder/sign/SignAndCheck.h"

#include <cstdio>
#include <system_error>

#include "tools/builder/format/InstallerLayout.h"
#include "tools/builder/format/InstallerReader.h"
#include "tools/builder/sign/Authenticode.h"
#include "tools/builder/sign/SignMessages.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/LittleEndian.h"
#include "tools/builder/support/PeSniff.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace fs = std::filesystem;

bool HasCertificateTable(const fs::path& file, std::string* why) {
  CertificateTable table;
  std::string der;
  return FindCertificateTable(file, &table, why) && ReadSignatureBytes(file, table, &der, why);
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
