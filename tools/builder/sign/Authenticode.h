#pragma once
// The Authenticode signature of an installer, read without trusting it: where
// its certificate table lies, the digest of the image recomputed as a verifier
// does, and the digest the signature holds. A signature only vouches for the
// bytes it hashes, so a file changed after signing (a config block edited in
// place, bytes appended behind the signature) must show here, whatever the
// signature's own cryptography says.
#include <cstdint>
#include <filesystem>
#include <string>

namespace builder {

// Where the signature lies in a PE image: its certificate table and the
// header fields that Authenticode leaves out of the digest.
struct CertificateTable {
  uint64_t checksumAt = 0;   // the optional header's CheckSum (4 bytes)
  uint64_t directoryAt = 0;  // the certificate table's data directory entry (8 bytes)
  uint32_t offset = 0, size = 0;
  uint64_t fileSize = 0;
};

// The table of file as its PE header names it; false with *why when it names
// none, lies outside the file or leaves bytes after it (which no digest covers:
// anything could be appended there).
bool FindCertificateTable(const std::filesystem::path& file, CertificateTable* table, std::string* why);

// The first certificate of the table (WIN_CERTIFICATE), which must be a
// PKCS#7 signature: its DER bytes. False with *why.
bool ReadSignatureBytes(const std::filesystem::path& file, const CertificateTable& table, std::string* der,
                        std::string* why);

// What the PKCS#7 SignedData of an Authenticode signature holds about the
// image: the digest algorithm's object identifier (dotted), the digest, and
// the DER contents of the SpcIndirectDataContent, which the signer's signature
// covers. False with *why when der is not shaped so.
struct SignedDigest {
  std::string algorithm;  // "2.16.840.1.101.3.4.2.1" for SHA-256
  std::string digest;     // raw bytes
  std::string signedContent;
};
bool ParseSignedDigest(const std::string& der, SignedDigest* signedDigest, std::string* why);

constexpr char kSha256Oid[] = "2.16.840.1.101.3.4.2.1";

// The image's Authenticode SHA-256 digest (raw bytes): every byte before the
// certificate table except the checksum and the table's directory entry.
bool ImageDigestSha256(const std::filesystem::path& file, const CertificateTable& table, std::string* digest);

}  // namespace builder
