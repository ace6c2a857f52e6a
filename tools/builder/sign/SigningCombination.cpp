/*
 * Checks the signing options against each other in a fixed order and returns the text of the first
 * conflict, or an empty string. Options without a signer come first, then the two password
 * sources, then the rules for a command template, and last those for certificate files.
 * PlanSigning calls it before reading anything and relies on what it has ruled out.
 */
#include "tools/builder/sign/SigningCombination.h"

namespace builder {

std::string SigningCombinationProblem(const SigningOptions& o, bool timeoutGiven) {
  bool extras = !o.timestampUrls.empty() || !o.description.empty() || !o.url.empty();
  if (!o.Requested()) {
    // Without a signer these options would be dropped without a word, and the
    // script that gave them would ship an unsigned installer believing it signed.
    if (extras || !o.passwordEnv.empty() || !o.passwordFile.empty() || timeoutGiven)
      return "--timestamp, --sign-description, --sign-url, --sign-timeout and the password options need --sign, "
             "--sign-pfx or --sign-command";
    return std::string();
  }
  // ReadPassword takes the variable first and would pass over the file in silence.
  if (!o.passwordEnv.empty() && !o.passwordFile.empty())
    return "give the signing password either by --sign-password-env or by --sign-password-file";
  if (!o.command.empty()) {
    if (!o.cert.empty() || !o.key.empty() || !o.pfx.empty() || extras)
      return "--sign-command signs on its own: put the certificate, time-stamp server, description and URL into its "
             "template instead of --sign, --sign-pfx, --timestamp, --sign-description or --sign-url";
    // Finding {file} also proves that the template has at least one word, which PlanSigning needs
    // when it takes words[0] as the program.
    if (o.command.find("{file}") == std::string::npos)
      return "--sign-command needs a template with {file} where the installer's name goes, e.g. "
             "\"signtool sign /a {file}\"";
    return std::string();
  }
  if (!o.pfx.empty() && (!o.cert.empty() || !o.key.empty())) return "give either --sign CERT KEY or --sign-pfx FILE, not both";
  if (o.pfx.empty() && (o.cert.empty() || o.key.empty())) return "signing needs both a certificate and a key";
  if (o.timeoutSeconds == 0) return "the signing time limit must be at least one second";
  return std::string();
}

}  // namespace builder
