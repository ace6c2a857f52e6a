#include "tools/builder/sign/Authenticode.h"

#include <system_error>
#include <vector>

#include "tools/builder/sign/SignMessages.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/LittleEndian.h"
#include "tools/builder/support/PeSniff.h"
#include "tools/builder/support/Sha256.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kPkcsSignedData = 2;  // WIN_CERTIFICATE.wCertificateType

bool No(const std::string& what, std::string* why) {
  *why = what;
  return false;
}

bool ReadRange(FILE* f, uint64_t offset, size_t count, std::string* bytes) {
#ifdef _WIN32
  if (_fseeki64(f, int64_t(offset), SEEK_SET) != 0) return false;
#else
  if (fseeko(f, off_t(offset), SEEK_SET) != 0) return false;
#endif
  bytes->assign(count, '\0');
  return count == 0 || fread(&(*bytes)[0], 1, count, f) == count;
}

// A DER value: its tag and its contents. Only definite lengths, as DER has.
struct Der {
  const uint8_t* at = nullptr;
  size_t size = 0;
};

bool ReadTlv(Der* in, uint8_t* tag, Der* value) {
  if (in->size < 2) return false;
  *tag = in->at[0];
  size_t length = in->at[1], header = 2;
  if (length & 0x80) {
    size_t bytes = length & 0x7F;
    if (bytes == 0 || bytes > 4 || in->size < 2 + bytes) return false;
    length = 0;
    for (size_t i = 0; i < bytes; ++i) length = length << 8 | in->at[2 + i];
    header += bytes;
  }
  if (length > in->size - header) return false;
  value->at = in->at + header;
  value->size = length;
  in->at += header + length;
  in->size -= header + length;
  return true;
}

bool Expect(Der* in, uint8_t tag, Der* value) {
  uint8_t got = 0;
  return ReadTlv(in, &got, value) && got == tag;
}

std::string DottedOid(const Der& oid) {
  if (oid.size == 0) return std::string();
  std::string text = std::to_string(oid.at[0] / 40) + "." + std::to_string(oid.at[0] % 40);
  uint64_t arc = 0;
  for (size_t i = 1; i < oid.size; ++i) {
    arc = arc << 7 | (oid.at[i] & 0x7F);
    if (!(oid.at[i] & 0x80)) {
      text += "." + std::to_string(arc);
      arc = 0;
    }
  }
  return text;
}

constexpr uint8_t kSequence = 0x30, kSet = 0x31, kOid = 0x06, kInteger = 0x02, kOctets = 0x04, kExplicit0 = 0xA0;

}  // namespace

bool FindCertificateTable(const fs::path& file, CertificateTable* t, std::string* why) {
  std::string head;
  std::error_code ec;
  t->fileSize = fs::file_size(file, ec);
  if (ec || !ReadFileHead(file, 64 * 1024, &head)) return No(msg::InstallerUnreadable(), why);
  uint32_t pe = 0;
  if (SniffPe(head, &pe) != PeSniff::kPe) return No(msg::InstallerNotPe(), why);
  size_t entry = 0;
  switch (FindPeDirectory(head, pe, kPeCertificateDirectory, &entry)) {
    case PeDirectory::kCutShort: return No(msg::PeHeaderCutShort(), why);
    case PeDirectory::kUnknownKind: return No(msg::UnknownPeOptionalHeader(), why);
    case PeDirectory::kAbsent: return No(msg::NoSecurityDirectory(), why);
    case PeDirectory::kFound: break;
  }
  // The entry must lie within the optional header as its size field declares it.
  size_t optional = size_t(pe) + 24;
  if (Get16(head, pe + 20) < entry + 8 - optional) return No(msg::NoSecurityDirectory(), why);
  t->checksumAt = optional + 64;
  t->directoryAt = entry;
  t->offset = Get32(head, entry);
  t->size = Get32(head, entry + 4);
  if (t->offset == 0 || t->size == 0) return No(msg::SecurityDirectoryEmpty(), why);
  if (t->size < 8 || uint64_t(t->offset) + t->size > t->fileSize) return No(msg::SecurityDirectoryOutside(), why);
  if (uint64_t(t->offset) + t->size < t->fileSize)
    return No(msg::BytesAfterCertificateTable(t->fileSize - (uint64_t(t->offset) + t->size)), why);
  return true;
}

bool ReadSignatureBytes(const fs::path& file, const CertificateTable& t, std::string* der, std::string* why) {
  FILE* f = OpenFile(file, "rb");
  if (!f) return No(msg::CertificateTableUnreadable(), why);
  std::string header;
  bool ok = ReadRange(f, t.offset, 8, &header);
  uint32_t length = ok ? Get32(header, 0) : 0;
  ok = ok && length >= 8 && length <= t.size && Get16(header, 6) == kPkcsSignedData;
  ok = ok && ReadRange(f, uint64_t(t.offset) + 8, length - 8, der);
  fclose(f);
  return ok || No(msg::NoPkcs7Signature(), why);
}

bool ParseSignedDigest(const std::string& der, SignedDigest* out, std::string* why) {
  // ContentInfo { signedData, [0] SignedData { version, digestAlgorithms,
  // ContentInfo { SpcIndirectDataContent, [0] { SEQUENCE { data, DigestInfo {
  // AlgorithmIdentifier, digest } } } } ... } }
  Der in{reinterpret_cast<const uint8_t*>(der.data()), der.size()};
  Der contentInfo, oid, explicit0, signedData, skip, inner, spc, spcBody, digestInfo, algorithm, algorithmOid, digest;
  uint8_t tag = 0;
  bool ok = Expect(&in, kSequence, &contentInfo) && Expect(&contentInfo, kOid, &oid) &&
            DottedOid(oid) == "1.2.840.113549.1.7.2" && Expect(&contentInfo, kExplicit0, &explicit0) &&
            Expect(&explicit0, kSequence, &signedData) && Expect(&signedData, kInteger, &skip) &&
            Expect(&signedData, kSet, &skip) && Expect(&signedData, kSequence, &inner) &&
            Expect(&inner, kOid, &oid) && DottedOid(oid) == "1.3.6.1.4.1.311.2.1.4" &&
            Expect(&inner, kExplicit0, &spc) && Expect(&spc, kSequence, &spcBody);
  if (!ok) return No(msg::NotAnAuthenticodeSignature(), why);
  out->signedContent.assign(reinterpret_cast<const char*>(spcBody.at), spcBody.size);
  ok = ReadTlv(&spcBody, &tag, &skip) && Expect(&spcBody, kSequence, &digestInfo) &&
       Expect(&digestInfo, kSequence, &algorithm) && Expect(&algorithm, kOid, &algorithmOid) &&
       Expect(&digestInfo, kOctets, &digest);
  if (!ok) return No(msg::NotAnAuthenticodeSignature(), why);
  out->algorithm = DottedOid(algorithmOid);
  out->digest.assign(reinterpret_cast<const char*>(digest.at), digest.size);
  return true;
}

bool ImageDigestSha256(const fs::path& file, const CertificateTable& t, std::string* digest) {
  FILE* f = OpenFile(file, "rb");
  if (!f) return false;
  // The hashed ranges, in file order: up to the checksum, up to the directory
  // entry, up to the table.
  const uint64_t ranges[3][2] = {{0, t.checksumAt}, {t.checksumAt + 4, t.directoryAt}, {t.directoryAt + 8, t.offset}};
  Sha256 sha;
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (const auto& range : ranges) {
#ifdef _WIN32
    ok = ok && range[1] >= range[0] && _fseeki64(f, int64_t(range[0]), SEEK_SET) == 0;
#else
    ok = ok && range[1] >= range[0] && fseeko(f, off_t(range[0]), SEEK_SET) == 0;
#endif
    for (uint64_t left = ok ? range[1] - range[0] : 0; ok && left > 0;) {
      size_t n = size_t(std::min<uint64_t>(left, buffer.size()));
      ok = fread(buffer.data(), 1, n, f) == n;
      if (ok) sha.Update(buffer.data(), n);
      left -= n;
    }
  }
  fclose(f);
  if (!ok) return false;
  std::string hex = sha.HexDigest();
  digest->clear();
  for (size_t i = 0; i + 1 < hex.size(); i += 2) digest->push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return true;
}

}  // namespace builder
