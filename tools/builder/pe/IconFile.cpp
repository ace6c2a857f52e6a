#include "tools/builder/pe/IconFile.h"

#include <set>

#include "tools/builder/pe/PeMessages.h"
#include "tools/builder/support/LittleEndian.h"

namespace builder {

namespace {


// A group entry is two bytes shorter than a file entry: a 2-byte id replaces the 4-byte offset, 16
// - 4 + 2 = 14.
constexpr size_t kIconDirSize = 6, kIconEntrySize = 16, kGroupEntrySize = 14;
const std::string kPngSignature("\x89PNG\r\n\x1A\n", 8);
constexpr uint16_t kDefaultLanguage = 1033;

bool IsPng(const std::string& image) { return image.compare(0, kPngSignature.size(), kPngSignature) == 0; }

// The entry holds the size at +8 and the offset at +12; for i = 1 the entry starts at 22, so they
// are read at 30 and 34.
std::string ImageOf(const std::string& ico, size_t i) {
  size_t entry = kIconDirSize + kIconEntrySize * i;
  return ico.substr(Get32(ico, entry + 12), Get32(ico, entry + 8));
}

// The ids a group directory names.
std::set<uint16_t> GroupImageIds(const std::string& group) {
  std::set<uint16_t> ids;
  if (group.size() < kIconDirSize) return ids;
  size_t count = Get16(group, 4);
  // Stops at the end of the data too, whatever count says.
  for (size_t i = 0; i < count && kIconDirSize + kGroupEntrySize * (i + 1) <= group.size(); ++i)
    ids.insert(Get16(group, kIconDirSize + kGroupEntrySize * i + 12));
  return ids;
}

}  // namespace

std::string CheckIconFile(const std::string& ico) {
  if (ico.size() < kIconDirSize || Get16(ico, 0) != 0 || Get16(ico, 2) != 1)
    return msg::NotAnIcon();
  size_t count = Get16(ico, 4);
  if (count == 0) return msg::IconWithoutImage();
  if (kIconDirSize + kIconEntrySize * count > ico.size()) return msg::IconDirectoryPastEnd();
  for (size_t i = 0; i < count; ++i) {
    size_t entry = kIconDirSize + kIconEntrySize * i;
    // Held in 64 bits so that offset + size cannot wrap round and pass the test below.
    uint64_t size = Get32(ico, entry + 8), offset = Get32(ico, entry + 12);
    std::string number = std::to_string(i + 1);
    // At least 40 bytes also keeps the later reads at 0 and 14 inside the image.
    if (size < 40 || offset + size > ico.size()) return msg::IconImageOutside(number);
    std::string image = ImageOf(ico, i);
    if (!IsPng(image) && Get32(image, 0) != 40) return msg::IconImageNotBmpOrPng(number);
  }
  return std::string();
}

void ReplaceIconGroup(ResourceList* list, uint16_t groupId, const std::string& ico) {
  uint16_t language = kDefaultLanguage;
  // An image that another group names as well must stay, or that group would lose it.
  std::set<uint16_t> oldImages, usedElsewhere;
  for (const Resource& r : *list) {
    if (!r.type.text.empty() || r.type.id != kRtGroupIcon) continue;
    bool ours = r.name.text.empty() && r.name.id == groupId;
    if (ours) language = r.language;
    for (uint16_t id : GroupImageIds(r.data)) (ours ? oldImages : usedElsewhere).insert(id);
  }
  RemoveResource(list, kRtGroupIcon, groupId);
  for (uint16_t id : oldImages)
    if (!usedElsewhere.count(id)) RemoveResource(list, kRtIcon, id);

  size_t count = Get16(ico, 4);
  std::string group(kIconDirSize + kGroupEntrySize * count, '\0');
  Put16(&group, 2, 1);
  Put16(&group, 4, uint16_t(count));
  // Takes the lowest free ids: if 1 and 3 are still in use, two images get 2 and 4.
  uint16_t nextId = 1;
  for (size_t i = 0; i < count; ++i) {
    while (FindResource(*list, kRtIcon, nextId)) ++nextId;
    std::string image = ImageOf(ico, i);
    size_t entry = kIconDirSize + kIconEntrySize * i, groupEntry = kIconDirSize + kGroupEntrySize * i;
    // Width, height, colours, reserved, planes, bit count and size carry over;
    // the file offset becomes the image's resource id.
    group.replace(groupEntry, 12, ico, entry, 12);
    // Some tools leave planes and bit count zero; the loader picks images by
    // them, so take them from the image.
    if (Get16(group, groupEntry + 4) == 0) Put16(&group, groupEntry + 4, 1);
    if (Get16(group, groupEntry + 6) == 0) Put16(&group, groupEntry + 6, IsPng(image) ? 32 : Get16(image, 14));
    Put16(&group, groupEntry + 12, nextId);
    list->push_back(NumberedResource(kRtIcon, nextId++, language, std::move(image)));
  }
  list->push_back(NumberedResource(kRtGroupIcon, groupId, language, std::move(group)));
}

}  // namespace builder
