#pragma once
// The signing room's own messages: what a signing run with time-stamp servers
// left, and what verify finds in a signature.
#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/builder/support/Catalogue.h"

namespace builder {
namespace msg {

inline std::string TimestampGivenTwice(const std::string& url) {
  return "--timestamp " + url + " is given twice; name each time-stamp server once (every server is tried twice)";
}

// One run of the signing tool with one time-stamp server, as the error lists it.
inline std::string ServerRunTimedOut(const std::string& url, unsigned ms) {
  char seconds[32];
  snprintf(seconds, sizeof seconds, "%.1f", ms / 1000.0);
  return url + " (no answer within its " + seconds + " s share of the limit)";
}
inline std::string ServerRunFailed(const std::string& url, int exitCode) {
  return url + (exitCode < 0 ? std::string(" (the tool could not be started)")
                             : " (exit code " + std::to_string(exitCode) + ")");
}
inline std::string SigningFailedEveryServer(const std::string& tool, unsigned seconds, const std::string& runs) {
  return tool + " could not sign with any time-stamp server within the signing time limit of " +
         std::to_string(seconds) + " seconds (--sign-timeout SECONDS), each server tried twice: " + runs;
}

// What verify finds in a signature.
inline std::string BytesAfterCertificateTable(uint64_t bytes) {
  return std::to_string(bytes) + " byte" + (bytes == 1 ? "" : "s") +
         " after the certificate table, which no signature covers (appended after signing?)";
}
inline std::string NotAnAuthenticodeSignature() {
  return "the certificate table holds no Authenticode signature (PKCS#7 SignedData of an SpcIndirectDataContent)";
}
inline std::string UnsupportedImageDigest(const std::string& oid) {
  return "the signature's image digest is of algorithm " + oid + "; verify recomputes SHA-256 digests only";
}
inline std::string ImageDigestMismatch() {
  return "the file's Authenticode digest differs from the one the signature holds: bytes were changed after "
         "signing";
}
inline std::string SignatureInvalid(const std::string& checker, const std::string& why) {
  return "the signature does not verify (" + checker + "): " + why;
}
inline std::string SignerNotTrusted(const std::string& signer, const std::string& why) {
  return "signed by " + signer + ", a certificate this machine does not trust (" + why + ")";
}
inline std::string SignatureNotChecked() {
  return "the signer's signature itself is not checked by this builder (no verifier here); the digest is";
}

}  // namespace msg
}  // namespace builder
