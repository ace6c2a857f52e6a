#pragma once
// The tags of the scratch names the builder gives its files beside the output,
// "<name>.<tag>-<pid>-<n>" (SiblingTempPath). The names are made from this one
// list and the clean-up of stale scratch files (StaleScratch.h) takes exactly
// these tags for scratch, so the two cannot drift apart and a user's own file
// that merely looks alike ("setup.exe.backup-2023-01.txt") is never removed.
#include <cstddef>

namespace builder {

enum class ScratchTag {
  kArchive,  // the payload archive before it is put into the installer
  kPartial,  // the installer (and the JSON report) before the rename
  kSigned,   // osslsigncode's signed copy of the partial installer
};

constexpr const char* kScratchTagNames[] = {"archive", "partial", "signed"};

constexpr const char* ScratchTagName(ScratchTag tag) { return kScratchTagNames[size_t(tag)]; }

}  // namespace builder
