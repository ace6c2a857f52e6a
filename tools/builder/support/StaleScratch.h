#pragma once
// Scratch files of builds that did not end normally. A build killed outright
// (SIGKILL, a power cut, a CI runner's hard stop) has no chance to remove its
// temporary files beside the output: "<out>.archive-<pid>-<n>", its
// ".partN" pieces, "<out>.partial-<pid>-<n>" and the signed copy. The next build
// of the same output removes those whose process is gone, and names the others.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/builder/support/Diagnostics.h"

namespace builder {

// The pid in the name of a scratch file made for out (SiblingTempPath's
// "<out name>.<tag>-<pid>-<n>" with one of the builder's own tags and the
// numbers as the builder writes them, optionally followed by "." and more);
// false for any other name. *wholeTag (when given) gets the tag of the file
// the name ends with, empty for one of the writer's pieces (".part3").
bool ScratchFileOwner(const std::filesystem::path& out, const std::filesystem::path& file, uint64_t* pid,
                      std::string* wholeTag = nullptr);

// Whether a process with this id runs now (an id the system refuses to tell
// about counts as running).
bool ProcessIsAlive(uint64_t pid);

// Removes the scratch files beside out whose build has ended (a step message
// for each), and warns about those of a build that still runs or that cannot be
// removed. The running build's own files are never touched, nor a file whose
// first bytes are not what the builder writes under its name.
void ClearStaleScratchFiles(const std::filesystem::path& out, Diagnostics* d);

}  // namespace builder
