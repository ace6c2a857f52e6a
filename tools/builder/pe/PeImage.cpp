#include "tools/builder/pe/PeImage.h"

#include <algorithm>

#include "tools/builder/pe/PeMessages.h"
#include "tools/builder/support/LittleEndian.h"
#include "tools/builder/support/PeSniff.h"

namespace builder {

namespace {

uint64_t Align(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

constexpr int kResourceDirectory = 2;
constexpr int kCertificateDirectory = 4;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint32_t kResourceCharacteristics = 0x40000040;  // initialized data, readable
constexpr size_t kChecksumOffset = 64;                      // within the optional header
constexpr size_t kSizeOfImageOffset = 56;

bool Fail(const std::string& what, std::string* error) {
  *error = what;
  return false;
}

}  // namespace

bool PeImage::Parse(std::string image, std::string* error) {
  image_ = std::move(image);
  sections_.clear();
  const std::string& b = image_;
  uint32_t pe = 0;
  switch (SniffPe(b, &pe)) {
    case PeSniff::kNoMz: return Fail(msg::NotExecutable("MZ"), error);
    case PeSniff::kNoPe: return Fail(msg::NotExecutable("PE"), error);
    case PeSniff::kPe: break;
  }
  uint16_t sectionCount = Get16(b, pe + 6);
  uint16_t optionalSize = Get16(b, pe + 20);
  optional_ = pe + 24;
  sectionTable_ = optional_ + optionalSize;
  if (optional_ + 2 > b.size()) return Fail(msg::TruncatedOptionalHeader(), error);
  uint16_t magic = Get16(b, optional_);
  size_t countAt = PeDirectoryCountAt(magic);
  if (countAt == 0) return Fail(msg::UnknownOptionalHeader(), error);
  if (optionalSize < countAt + 4 || sectionTable_ + kSectionHeaderSize * sectionCount > b.size())
    return Fail(msg::TruncatedHeaders(), error);
  directoryCount_ = std::min<uint32_t>(Get32(b, optional_ + countAt), (optionalSize - countAt - 4) / 8);
  directories_ = optional_ + countAt + 4;
  sectionAlignment_ = Get32(b, optional_ + 32);
  fileAlignment_ = Get32(b, optional_ + 36);
  sizeOfHeaders_ = Get32(b, optional_ + 60);
  if (fileAlignment_ == 0 || sectionAlignment_ == 0) return Fail(msg::ZeroAlignment(), error);
  for (uint16_t i = 0; i < sectionCount; ++i) {
    size_t at = sectionTable_ + kSectionHeaderSize * i;
    PeSection s;
    s.name = b.substr(at, 8);
    s.name.resize(std::min(s.name.find('\0'), s.name.size()));
    s.virtualSize = Get32(b, at + 8);
    s.virtualAddress = Get32(b, at + 12);
    s.rawSize = Get32(b, at + 16);
    s.rawOffset = Get32(b, at + 20);
    if (s.rawSize && uint64_t(s.rawOffset) + s.rawSize > b.size())
      return Fail(msg::SectionPastEnd(s.name), error);
    sections_.push_back(s);
  }
  return true;
}

uint32_t PeImage::DirectoryAddress(int index) const {
  return uint32_t(index) < directoryCount_ ? Get32(image_, directories_ + 8 * index) : 0;
}

uint32_t PeImage::DirectorySize(int index) const {
  return uint32_t(index) < directoryCount_ ? Get32(image_, directories_ + 8 * index + 4) : 0;
}

bool PeImage::ReadRva(uint32_t rva, uint32_t size, std::string* bytes) const {
  for (const PeSection& s : sections_) {
    if (rva < s.virtualAddress) continue;
    uint64_t offset = rva - s.virtualAddress;
    if (offset + size > std::max(s.virtualSize, s.rawSize)) continue;
    // Bytes past the raw data read as zeros, as the loader maps them.
    bytes->assign(size, '\0');
    if (offset < s.rawSize) {
      uint64_t n = std::min<uint64_t>(size, s.rawSize - offset);
      bytes->replace(0, size_t(n), image_, s.rawOffset + size_t(offset), size_t(n));
    }
    return true;
  }
  return false;
}

bool PeImage::ReadResources(ResourceList* list, std::string* error) const {
  list->clear();
  uint32_t rva = DirectoryAddress(kResourceDirectory);
  if (rva == 0) return true;
  // The directory's size field is not always the whole tree: read up to the end
  // of the section that holds it.
  uint32_t size = DirectorySize(kResourceDirectory);
  for (const PeSection& s : sections_)
    if (rva >= s.virtualAddress && rva < s.virtualAddress + std::max(s.virtualSize, s.rawSize))
      size = std::max<uint32_t>(size, s.virtualAddress + std::max(s.virtualSize, s.rawSize) - rva);
  return ParseResourceDirectory(
      rva, size, [this](uint32_t r, uint32_t n, std::string* bytes) { return ReadRva(r, n, bytes); }, list, error);
}

bool PeImage::WriteResources(const ResourceList& list, Diagnostics* d) {
  std::string image = image_;
  uint64_t sectionsEnd = sizeOfHeaders_;
  uint32_t imageEnd = uint32_t(Align(sizeOfHeaders_, sectionAlignment_));  // the headers take the first page(s)
  for (const PeSection& s : sections_) {
    if (s.rawSize) sectionsEnd = std::max<uint64_t>(sectionsEnd, uint64_t(s.rawOffset) + s.rawSize);
    imageEnd = std::max<uint32_t>(imageEnd, s.virtualAddress + std::max(s.virtualSize, s.rawSize));
  }
  // A certificate table after the sections is the stub's own signature: it
  // would no longer match, so it goes.
  uint32_t certOffset = DirectoryAddress(kCertificateDirectory), certSize = DirectorySize(kCertificateDirectory);
  if (certSize) {
    if (certOffset >= sectionsEnd && uint64_t(certOffset) + certSize == image.size()) image.resize(certOffset);
    Put32(&image, directories_ + 8 * kCertificateDirectory, 0);
    Put32(&image, directories_ + 8 * kCertificateDirectory + 4, 0);
    d->Warning(msg::StubSignatureRemoved());
  }
  // Data after the last section (debug symbols, an appended archive) would be
  // overwritten or cut off from what points at it.
  if (image.size() > Align(sectionsEnd, fileAlignment_))
    return d->Error(msg::BytesAfterLastSection(image.size() - sectionsEnd));

  uint32_t oldRva = DirectoryAddress(kResourceDirectory);
  int present = -1;
  for (size_t i = 0; i < sections_.size(); ++i)
    if (oldRva && sections_[i].virtualAddress == oldRva) present = int(i);
  // The size does not depend on where the section goes, only the RVAs inside.
  const size_t size = BuildResourceSection(list, 0).size();
  const uint32_t rawSize = uint32_t(Align(size, fileAlignment_));

  uint32_t rva, rawOffset, sectionRaw;
  size_t headerAt;
  bool inPlace = false, last = false;
  if (present >= 0) {
    const PeSection& s = sections_[present];
    last = s.virtualAddress + std::max(s.virtualSize, s.rawSize) >= imageEnd &&
           uint64_t(s.rawOffset) + s.rawSize >= sectionsEnd;
    uint32_t room = UINT32_MAX;  // up to the next section's address
    for (const PeSection& other : sections_)
      if (other.virtualAddress > s.virtualAddress) room = std::min(room, other.virtualAddress - s.virtualAddress);
    inPlace = last || (size <= s.rawSize && size <= room);
  }
  if (inPlace) {
    const PeSection& s = sections_[present];
    rva = s.virtualAddress;
    rawOffset = s.rawOffset;
    headerAt = sectionTable_ + kSectionHeaderSize * size_t(present);
    // A last section may grow or shrink with the file; one in the middle keeps its
    // raw size and the old directory's leftovers are zeroed.
    sectionRaw = last ? rawSize : s.rawSize;
    if (last) image.resize(rawOffset);
  } else {
    // A new last section; the old one stays where it is (nothing else may move),
    // renamed so that tools that go by name find the new one.
    headerAt = sectionTable_ + kSectionHeaderSize * sections_.size();
    if (headerAt + kSectionHeaderSize > sizeOfHeaders_ ||
        image.find_first_not_of('\0', headerAt) < headerAt + kSectionHeaderSize)
      return d->Error(msg::NoRoomForSectionHeader());
    rva = uint32_t(Align(imageEnd, sectionAlignment_));
    rawOffset = uint32_t(Align(sectionsEnd, fileAlignment_));
    sectionRaw = rawSize;
    if (present >= 0) image.replace(sectionTable_ + kSectionHeaderSize * size_t(present), 8, ".rsrcold", 8);
    image.replace(headerAt, 8, std::string(".rsrc\0\0\0", 8));
    Put32(&image, headerAt + 36, kResourceCharacteristics);
    uint16_t count = uint16_t(sections_.size() + 1);
    image[optional_ - 18] = char(count & 0xFF);  // NumberOfSections in the file header
    image[optional_ - 17] = char(count >> 8);
    image.resize(rawOffset);
  }
  std::string section = BuildResourceSection(list, rva);
  section.resize(sectionRaw, '\0');
  if (image.size() < uint64_t(rawOffset) + sectionRaw) image.resize(uint64_t(rawOffset) + sectionRaw, '\0');
  image.replace(rawOffset, sectionRaw, section);
  Put32(&image, headerAt + 8, uint32_t(size));
  Put32(&image, headerAt + 12, rva);
  Put32(&image, headerAt + 16, sectionRaw);
  Put32(&image, headerAt + 20, rawOffset);
  Put32(&image, directories_ + 8 * kResourceDirectory, rva);
  Put32(&image, directories_ + 8 * kResourceDirectory + 4, uint32_t(size));
  uint32_t newEnd = rva + uint32_t(size);
  for (size_t i = 0; i < sections_.size(); ++i)
    if (!(inPlace && int(i) == present))
      newEnd = std::max<uint32_t>(newEnd, sections_[i].virtualAddress +
                                              std::max(sections_[i].virtualSize, sections_[i].rawSize));
  Put32(&image, optional_ + kSizeOfImageOffset, uint32_t(Align(newEnd, sectionAlignment_)));
  Put32(&image, optional_ + kChecksumOffset, 0);
  std::string error;
  return Parse(std::move(image), &error) || d->Error(error);
}

}  // namespace builder
