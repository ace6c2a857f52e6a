#include "tools/builder/pe/StubRecognition.h"

#include <vector>

#include "resources/ResourceIds.h"
#include "tools/builder/pe/PeMessages.h"
#include "tools/builder/pe/VersionBlock.h"
#include "tools/builder/support/LittleEndian.h"

namespace builder {

namespace {


std::string JoinList(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += i + 1 == parts.size() ? " and " : ", ";
    out += parts[i];
  }
  return out;
}

}  // namespace

// Blocks are numbered from 1: id 3003 is slot 11 of block 188, since 3003 = 187 * 16 + 11. Strings
// have only a length prefix, so the earlier slots must be stepped over. A truncated block reads as
// an absent string.
std::u16string ResourceString(const ResourceList& resources, uint16_t id) {
  const Resource* block = FindResource(resources, kRtString, uint16_t(id / 16 + 1));
  if (!block) return std::u16string();
  size_t at = 0;
  for (uint16_t i = 0; i < 16; ++i) {
    if (at + 2 > block->data.size()) return std::u16string();
    size_t length = Get16(block->data, at);
    if (at + 2 + 2 * length > block->data.size()) return std::u16string();
    if (i == id % 16) {
      std::u16string text;
      for (size_t k = 0; k < length; ++k) text.push_back(char16_t(Get16(block->data, at + 2 + 2 * k)));
      return text;
    }
    at += 2 + 2 * length;
  }
  return std::u16string();
}

std::string MissingStubResources(const ResourceList& resources) {
  std::vector<std::string> missing;
  if (!FindResource(resources, kRtDialog, IDD_PROGRESS)) missing.push_back(msg::MissingProgressDialog());
  std::vector<std::string> strings;
  // An empty string counts as missing, as ResourceString does not tell the two apart.
  for (uint16_t id : {IDS_EXTRACT_FAILED_CAPTION, IDS_EXTRACT_FAILED_TEXT, IDS_CANNOT_CREATE_FOLDER,
                      IDS_PROGRESS_TITLE})
    if (ResourceString(resources, id).empty()) strings.push_back(std::to_string(id));
  if (!strings.empty())
    missing.push_back(msg::MissingStrings(strings.size(), JoinList(strings)));
  const Resource* version = FindResource(resources, kRtVersion, 1);
  VersionNode root;
  std::string why;
  if (!version) missing.push_back(msg::MissingVersionBlock());
  else if (!ParseVersionBlock(version->data, &root, &why)) missing.push_back(msg::UnreadableVersionBlock(why));
  return JoinList(missing);
}

}  // namespace builder
