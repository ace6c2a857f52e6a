#pragma once
// Branding an installer: the icon, version strings and manifest of the builder's
// copy of the stub (the stub file itself is never changed). With no branding
// option the stub's image is used byte for byte as it is.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tools/builder/support/Diagnostics.h"

namespace builder {

struct BrandingOptions {
  std::filesystem::path icon;                                   // --icon FILE.ico
  std::vector<std::pair<std::string, std::string>> versionInfo;  // --version-info KEY=VALUE
  std::string executionLevel;                                   // --execution-level
  std::filesystem::path manifest;                               // --manifest FILE
  bool Any() const { return !icon.empty() || !versionInfo.empty() || !executionLevel.empty() || !manifest.empty(); }
};

// Splits "KEY=VALUE" of --version-info; false with an error in d for an
// unknown key or a missing "=".
bool ParseVersionInfoArgument(const std::string& argument, std::pair<std::string, std::string>* pair,
                              Diagnostics* d);

// The files the options name, read and checked before any compressing.
struct BrandingInputs {
  std::string icon;
  std::string manifest;
};
bool LoadBrandingInputs(const BrandingOptions& options, BrandingInputs* inputs, Diagnostics* d);

// Checks that stub is the installer stub (its dialog, strings and version
// block) and, when options ask for it, rewrites its resources in place. Its
// errors do not name the stub's file: the caller says which it is.
bool PrepareStubImage(const BrandingOptions& options, const BrandingInputs& inputs, std::string* stub, Diagnostics* d);

}  // namespace builder
