#pragma once
// --depfile: the files a build read, as a Makefile rule for the installer,
// which Ninja, Make and CMake's DEPFILE read. A build system that knows only
// the arguments cannot see what an option names (an icon, a --files list, the
// lines of an @FILE) nor what the payload folder holds; the builder knows what
// it opened, so it says.
#include <filesystem>
#include <string>
#include <vector>

#include "tools/builder/payload/PayloadScan.h"
#include "tools/builder/story/Builder.h"
#include "tools/builder/support/Diagnostics.h"

namespace builder {

// The files the options name for the build to read: stub, config, branding,
// file list, signing files and the response files. An option added that names
// an input belongs here too.
std::vector<std::filesystem::path> NamedInputFiles(const BuildOptions& o);

// "OUT: IN IN ...", one input a line, absolute paths with "/" and with blanks,
// "#" and "$" escaped as depfiles write them.
std::string DepFileText(const std::filesystem::path& out, const std::vector<std::filesystem::path>& inputs);

// A depfile that is also an input or the installer would overwrite it: refused
// before anything is written.
bool CheckDepFileTarget(const BuildOptions& o, Diagnostics* d);

// Writes o.depfile (when given) for the built installer: the named inputs, the
// payload folder and each of its items (a folder changes when an entry is
// added or removed). False with the error in d.
bool WriteDepFile(const BuildOptions& o, const std::vector<PayloadItem>& items, Diagnostics* d);

}  // namespace builder
