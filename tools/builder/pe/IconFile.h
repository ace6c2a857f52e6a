#pragma once
// An .ico file turned into the resources the loader reads: one RT_ICON per
// image and an RT_GROUP_ICON directory naming them by id.
#include <cstdint>
#include <string>

#include "tools/builder/pe/ResourceTree.h"

namespace builder {

// Empty when ico is a usable icon file (at least one image, every image inside
// the file, BMP or PNG data); otherwise why not.
std::string CheckIconFile(const std::string& ico);

// Replaces icon group groupId (and the images only it uses) with the images of
// ico, keeping the group's language (1033 when there was none). ico must have
// passed CheckIconFile.
void ReplaceIconGroup(ResourceList* list, uint16_t groupId, const std::string& ico);

}  // namespace builder
