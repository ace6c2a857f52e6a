#pragma once
// Telling the installer stub from any other Windows program: only the stub has
// the progress dialog 97, the strings 7, 8, 3003 and 3300 and a version block,
// and a program without them would fail at its first message or dialog.
#include <string>

#include "tools/builder/pe/ResourceTree.h"

namespace builder {

// Empty when resources has everything the stub uses; otherwise what is missing,
// as "dialog 97 (the progress dialog), strings 3003 and 3300 of the string table".
std::string MissingStubResources(const ResourceList& resources);

// The string id in a string table resource (blocks of 16), empty when absent.
std::u16string ResourceString(const ResourceList& resources, uint16_t id);

}  // namespace builder
