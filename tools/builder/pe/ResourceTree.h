#pragma once
// A PE resource directory as a flat list of resources (type, name, language,
// data), read from an image's resource section and written back as a new one.
// Flat because every change the builder makes replaces whole resources; the
// three-level tree is only the on-disk form.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace builder {

// Resource types the builder touches.
constexpr uint16_t kRtIcon = 3;
constexpr uint16_t kRtDialog = 5;
constexpr uint16_t kRtString = 6;
constexpr uint16_t kRtGroupIcon = 14;
constexpr uint16_t kRtVersion = 16;
constexpr uint16_t kRtManifest = 24;

// A type or name: a number, or (when text is not empty) a UTF-16 name.
struct ResourceKey {
  uint16_t id = 0;
  std::u16string text;
  bool operator==(const ResourceKey& o) const { return id == o.id && text == o.text; }
  bool operator!=(const ResourceKey& o) const { return !(*this == o); }
};
// Directory order: names (by their units) before numbers (ascending).
bool operator<(const ResourceKey& a, const ResourceKey& b);

struct Resource {
  ResourceKey type;
  ResourceKey name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::string data;
};

using ResourceList = std::vector<Resource>;

// The resource directory of directorySize bytes at directoryRva; false with
// *error on a damaged directory (out of bounds, too deep, looping).
// readRva(rva, size, &bytes) is false when the range lies outside the image.
using ReadRvaFunction = std::function<bool(uint32_t rva, uint32_t size, std::string* bytes)>;
bool ParseResourceDirectory(uint32_t directoryRva, uint32_t directorySize, const ReadRvaFunction& readRva,
                            ResourceList* out, std::string* error);

// The directory for resources laid out to be loaded at sectionRva: directory
// tables, data entries, names, then the data, each aligned as the loader expects.
std::string BuildResourceSection(ResourceList resources, uint32_t sectionRva);

// A resource with a numbered type and name.
Resource NumberedResource(uint16_t type, uint16_t name, uint16_t language, std::string data);

// The first resource of the numbered type and name in any language, or null.
const Resource* FindResource(const ResourceList& list, uint16_t type, uint16_t name);
// Removes every language of the numbered type and name.
void RemoveResource(ResourceList* list, uint16_t type, uint16_t name);

}  // namespace builder
