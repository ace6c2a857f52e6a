#pragma once
// verify's own texts: what its signature and content checks found.
#include <string>

#include "tools/builder/support/Catalogue.h"

namespace builder {
namespace msg {

inline std::string DigestMatches() {
  return "signature: the Authenticode SHA-256 digest recomputed from the file matches the signed one";
}
inline std::string SignerTrusted(const std::string& signer, const std::string& checker) {
  return "signature: valid, by " + signer + ", trusted by this machine (checked with " + checker + ")";
}
inline std::string SignerValid(const std::string& signer, const std::string& checker) {
  return "signature: valid, by " + signer + " (checked with " + checker + ")";
}
inline std::string StrictWantsTrust() { return "; --strict requires a signer this machine trusts"; }
inline std::string SourceHashDiffers(const std::string& item) {
  return item + ": the content differs (same size); compared by SHA-256";
}

}  // namespace msg
}  // namespace builder
