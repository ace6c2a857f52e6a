#pragma once
// Checks on the build's output and the files it reads, made before anything is
// compressed: a build that can only fail should fail in a second, not after
// minutes of compression.
#include <filesystem>
#include <string>

#include "tools/builder/story/Builder.h"

namespace builder {

// False, with the reason reported, when out names a folder, lies in a folder
// that does not exist, is the same file as one of the inputs (also through
// another path or a hard link), exists read-only without options.force, or lies
// inside the payload folder.
bool CheckOutputTarget(const BuildOptions& options, Diagnostics* d);

// False, with the reason reported, when the --report file would replace the
// installer or one of the inputs (by any spelling of its path, or a hard
// link), names a folder, or lies in a folder that does not exist.
bool CheckReportTarget(const BuildOptions& options, Diagnostics* d);

}  // namespace builder
