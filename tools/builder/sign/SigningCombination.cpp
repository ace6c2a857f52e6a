#include "tools/builder/sign/SigningCombination.h"

#include "tools/builder/sign/SignMessages.h"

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
  // A server named twice would be asked in two turns of every round, and
  // reads as a slip in a script: which other server was meant?
  for (size_t i = 0; i < o.timestampUrls.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (o.timestampUrls[i] == o.timestampUrls[j]) return d->Error(msg::TimestampGivenTwice(o.timestampUrls[i]));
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
