#include "tools/builder/pe/Branding.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/builder/pe/IconFile.h"
#include "tools/builder/pe/Manifest.h"
#include "tools/builder/pe/PeImage.h"
#include "tools/builder/pe/PeMessages.h"
#include "tools/builder/pe/StubRecognition.h"
#include "tools/builder/pe/VersionBlock.h"
#include "tools/builder/support/Files.h"
#include "tools/builder/support/MessageForms.h"
#include "tools/builder/support/Text.h"

namespace builder {

namespace fs = std::filesystem;

namespace {

// An icon or manifest larger than this is a wrong file, not a resource.
constexpr uint64_t kMaxInputSize = 4 << 20;

// A plain read error passes an empty reason; the other two failures have one to give.
bool ReadSmallFile(const fs::path& path, const char* what, std::string* bytes, Diagnostics* d) {
  FileRead read = ReadWholeFile(path, kMaxInputSize, bytes);
  if (read.result == ReadResult::kOk) return true;
  std::string why = read.result == ReadResult::kCannotOpen ? read.why
                    : read.result == ReadResult::kTooLarge ? msg::BrandingFileTooLarge()
                                                           : std::string();
  return d->Error(msg::CannotReadBrandingFile(what, path, why));
}

constexpr uint16_t kManifestId = 1;
constexpr uint16_t kIconGroupId = 1;
constexpr uint16_t kVersionId = 1;
constexpr uint16_t kEnglishUs = 1033;

}  // namespace

bool ParseVersionInfoArgument(const std::string& argument, std::pair<std::string, std::string>* pair,
                              Diagnostics* d) {
  size_t eq = argument.find('=');
  const std::vector<std::string>& keys = VersionStringKeys();
  std::string key = argument.substr(0, eq);
  if (eq == std::string::npos || std::find(keys.begin(), keys.end(), key) == keys.end()) {
    std::string known;
    for (const std::string& k : keys) known += (known.empty() ? "" : ", ") + k;
    return d->Error(msg::NotVersionInfoArgument(known, argument));
  }
  *pair = {key, argument.substr(eq + 1)};
  return true;
}

bool LoadBrandingInputs(const BrandingOptions& options, BrandingInputs* inputs, Diagnostics* d) {
  if (!options.icon.empty()) {
    if (!ReadSmallFile(options.icon, "icon", &inputs->icon, d)) return false;
    // An empty file fails this check, so PrepareStubImage can take a non-empty string to mean that
    // an icon was given. CheckManifest does the same for the manifest.
    std::string why = CheckIconFile(inputs->icon);
    if (!why.empty()) return d->Error(msg::InFile(options.icon, why));
  }
  if (!options.manifest.empty()) {
    if (!ReadSmallFile(options.manifest, "manifest", &inputs->manifest, d)) return false;
    std::string why = CheckManifest(inputs->manifest);
    if (!why.empty()) return d->Error(msg::NotWellFormedManifest(options.manifest, why));
    if (!HasCommonControls6(inputs->manifest)) d->Warning(msg::NoCommonControls6(options.manifest));
  }
  if (!options.executionLevel.empty() && !IsExecutionLevel(options.executionLevel))
    return d->Error(msg::UnknownExecutionLevel(options.executionLevel));
  return true;
}

bool PrepareStubImage(const BrandingOptions& options, const BrandingInputs& inputs, std::string* stub, Diagnostics* d) {
  PeImage image;
  ResourceList resources;
  std::string error;
  if (!image.Parse(*stub, &error) || !image.ReadResources(&resources, &error)) return d->Error(error);
  std::string missing = MissingStubResources(resources);
  if (!missing.empty()) return d->Error(msg::NotTheStub(missing));
  // The check above runs even without branding; returning here keeps the stub's bytes as they are.
  if (!options.Any()) return true;

  if (!inputs.icon.empty()) ReplaceIconGroup(&resources, kIconGroupId, inputs.icon);
  if (!options.versionInfo.empty()) {
    // Points into resources, so the new block is written in place. It is looked up after
    // ReplaceIconGroup, which removes and adds entries of the same list.
    Resource* version = const_cast<Resource*>(FindResource(resources, kRtVersion, kVersionId));
    VersionNode root;
    if (!ParseVersionBlock(version->data, &root, &error)) return d->Error(error);
    // A value that is not a.b.c.d leaves the fixed numbers; the build has
    // already said so (LeavesFixedVersion), before reading anything.
    for (const auto& pair : options.versionInfo) SetVersionString(&root, pair.first, pair.second);
    if (!BuildVersionBlock(root, &version->data, &error)) return d->Error(error);
  }
  if (!inputs.manifest.empty() || !options.executionLevel.empty()) {
    const Resource* present = FindResource(resources, kRtManifest, kManifestId);
    // The given file wins over the stub's own manifest. With both a file and a level, the level is
    // written into the file's text.
    std::string text = !inputs.manifest.empty() ? inputs.manifest : present ? present->data : std::string();
    if (text.empty() || !CheckManifest(text).empty()) return d->Error(msg::NoManifestForLevel());
    if (!options.executionLevel.empty()) text = SetExecutionLevel(text, options.executionLevel);
    // Copied before RemoveResource, since present points at the entry about to go.
    uint16_t language = present ? present->language : kEnglishUs;
    RemoveResource(&resources, kRtManifest, kManifestId);
    resources.push_back(NumberedResource(kRtManifest, kManifestId, language, text));
  }
  if (!image.WriteResources(resources, d)) return false;
  *stub = image.Bytes();
  return true;
}

}  // namespace builder
