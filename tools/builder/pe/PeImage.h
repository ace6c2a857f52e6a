#pragma once
// The parts of a PE image the builder reads and changes: headers, section table,
// data directories, and the resource section, which it can replace with a new one.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/builder/pe/ResourceTree.h"
#include "tools/builder/support/Diagnostics.h"

namespace builder {

struct PeSection {
  std::string name;
  uint32_t virtualSize = 0, virtualAddress = 0, rawSize = 0, rawOffset = 0;
};

class PeImage {
 public:
  // False with *error unless image is a PE32 or PE32+ file with a sound section
  // table. The object keeps its own copy of the bytes.
  bool Parse(std::string image, std::string* error);

  const std::vector<PeSection>& Sections() const { return sections_; }
  // Data directory index (2 resources, 4 certificate table): RVA (file offset
  // for 4) and size; zeros when the header has fewer entries.
  uint32_t DirectoryAddress(int index) const;
  uint32_t DirectorySize(int index) const;
  // Image bytes at an RVA, false when the range is not backed by the file.
  bool ReadRva(uint32_t rva, uint32_t size, std::string* bytes) const;

  bool ReadResources(ResourceList* list, std::string* error) const;
  // Puts list into the image as its resource section: in place when it fits the
  // present one (or that one is the last section), else as a new last section.
  // The checksum is cleared and a certificate table dropped (the image changed,
  // so a signature over it would no longer verify: signing comes afterwards).
  // A warning says what else happened; false with the error when the image has
  // no room.
  bool WriteResources(const ResourceList& list, Diagnostics* d);

  const std::string& Bytes() const { return image_; }

 private:
  std::string image_;
  size_t optional_ = 0, sectionTable_ = 0, directories_ = 0;
  uint32_t directoryCount_ = 0, fileAlignment_ = 0, sectionAlignment_ = 0, sizeOfHeaders_ = 0;
  std::vector<PeSection> sections_;
};

}  // namespace builder
