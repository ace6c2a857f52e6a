#include "tools/builder/sign/SigningCombination.h"

#include "tools/builder/support/Catalogue.h"

namespace builder {

bool CheckSigningCombination(const SigningOptions& o, Diagnostics* d, bool timeoutGiven) {
  bool extras = !o.timestampUrls.empty() || !o.description.empty() || !o.url.empty();
  if (!o.Requested()) {
    // Without a signer these options would be dropped without a word, and the
    // script that gave them would ship an unsigned installer believing it signed.
    if (extras || !o.passwordEnv.empty() || !o.passwordFile.empty() || timeoutGiven)
      return d->Error(msg::SigningExtrasWithoutSigner());
    return true;
  }
  if (!o.passwordEnv.empty() && !o.passwordFile.empty())
    return d->Error(msg::TwoPasswordSources());
  if (!o.command.empty()) {
    if (!o.cert.empty() || !o.key.empty() || !o.pfx.empty() || extras)
      return d->Error(msg::SignCommandWithOtherSigning());
    if (o.command.find("{file}") == std::string::npos)
      return d->Error(msg::SignCommandWithoutFile());
    return true;
  }
  if (!o.pfx.empty() && (!o.cert.empty() || !o.key.empty())) return d->Error(msg::CertificateAndPfx());
  if (o.pfx.empty() && (o.cert.empty() || o.key.empty())) return d->Error(msg::CertificateWithoutKey());
  if (o.timeoutSeconds == 0) return d->Error(msg::NoSigningTime());
  return true;
}

}  // namespace builder
