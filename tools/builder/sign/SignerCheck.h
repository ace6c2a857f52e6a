#pragma once
// The signer's own signature over an Authenticode signature's content, and
// whether this machine trusts the signer's certificate. The Linux builder asks
// OpenSSL's library (the one osslsigncode signs with); the Windows builder has
// no verifier and says so. (WinVerifyTrust is no substitute where the tests
// run: under Wine it passes a signature whose digest was forged to match a
// changed file, and trusts any self-signed signer.)
#include <string>

namespace builder {

struct SignerCheck {
  bool checked = false;      // false: no verifier in this builder
  bool valid = false;        // the signature over the content holds, by a certificate the signature carries
  bool trusted = false;      // and that certificate chains to one this machine trusts
  std::string checker;       // "OpenSSL's library (OpenSSL 3.0.19 ...)"
  std::string signer;        // the signer's subject, "CN=Installer Test Signer"
  std::string problem;       // why not valid, or why not trusted
};

// der: the PKCS#7 SignedData; signedContent: the DER contents of its
// SpcIndirectDataContent (which the signed attributes' digest covers).
SignerCheck CheckSigner(const std::string& der, const std::string& signedContent);

}  // namespace builder
