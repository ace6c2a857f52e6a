#pragma once
// SHA-256 (FIPS 180-4) for the build report's digest of the installer, and
// verify's digests of contents and of the signed image. Small and
// self-contained, so both builders compute the same digests; only the Linux
// builder links OpenSSL's library, for the signer's signature (sign/SignerCheck.h).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace builder {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t size);
  // The digest as 64 lower-case hex digits; the object is spent afterwards.
  std::string HexDigest();

 private:
  void Block(const uint8_t* block);

  uint32_t state_[8];
  uint8_t buffer_[64];
  size_t buffered_ = 0;
  uint64_t length_ = 0;  // bytes so far
};

// The digest of a whole file; false when it cannot be read.
bool Sha256OfFile(const std::filesystem::path& file, std::string* hex);

}  // namespace builder
