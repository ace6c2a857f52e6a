#pragma once
// `list`: what a built installer holds, read the way the stub reads it.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/builder/support/Diagnostics.h"

namespace builder {

// Writes a description of the installer at path to out: the config block as the
// stub reads it (pairs and resulting launch), the archive's blocks and items, and
// whether every item decodes; as text, or as one JSON object for scripts (also
// when the file cannot be read as an installer: then {"installer", "error"}).
// Blocks are numbered from 1 in both. Why it cannot be read, or why an item
// does not decode, goes to d as an error.
bool ListInstaller(const std::filesystem::path& path, FILE* out, Diagnostics* d, bool json = false);

}  // namespace builder
