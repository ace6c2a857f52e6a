#include "tools/builder/sign/SigningCombination.h"

#include "tools/builder/support/Catalogue.h"

namespace builder {

std::string SigningCombinationProblem(const SigningOptions& o, bool timeoutGiven) {
  bool extras = !o.timestampUrls.empty() || !o.description.empty() || !o.url.empty();
  if (!o.Requested()) {
    // Without a signer these options would be dropped without a word, and the
    // script that gave them would ship an unsigned installer believing it signed.
    if (extras || !o.passwordEnv.empty() || !o.passwordFile.empty() || timeoutGiven)
      return msg::SigningExtrasWithoutSigner();
    return std::string();
  }
  if (!o.passwordEnv.empty() && !o.passwordFile.empty())
    return msg::TwoPasswordSources();
  if (!o.command.empty()) {
    if (!o.cert.empty() || !o.key.empty() || !o.pfx.empty() || extras)
      return msg::SignCommandWithOtherSigning();
    if (o.command.find("{file}") == std::string::npos)
      return msg::SignCommandWithoutFile();
    return std::string();
  }
  if (!o.pfx.empty() && (!o.cert.empty() || !o.key.empty())) return msg::CertificateAndPfx();
  if (o.pfx.empty() && (o.cert.empty() || o.key.empty())) return msg::CertificateWithoutKey();
  if (o.timeoutSeconds == 0) return msg::NoSigningTime();
  return std::string();
}

}  // namespace builder
