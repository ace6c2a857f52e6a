#pragma once
// Where an installed builder keeps its stub. The package puts the stub beside
// the builder's own tree (<prefix>/share/installer-builder/installer-stub.exe
// for <prefix>/bin/installer-builder), so the place is found from the running
// executable and the installed tree can be moved or unpacked anywhere.
#include <filesystem>

#include "tools/builder/support/Diagnostics.h"

namespace builder {

// The stub's path relative to the folder holding the builder executable.
constexpr const char* kDefaultStubFromBinary = "../share/installer-builder/installer-stub.exe";

// The default stub for a builder at builderExe: its folder joined with
// kDefaultStubFromBinary, made lexically normal.
std::filesystem::path DefaultStubFor(const std::filesystem::path& builderExe);

// The running builder's default stub, when --stub is not given. False with an
// error in d, which names the place looked at, when it is not a file there (or
// the builder cannot tell where its own executable is).
bool FindDefaultStub(std::filesystem::path* stub, Diagnostics* d);

}  // namespace builder
