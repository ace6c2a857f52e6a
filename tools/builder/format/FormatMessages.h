#pragma once
// The format room's own texts, beside the shared forms of support/Catalogue.h.
#include <string>

#include "tools/builder/support/Catalogue.h"

namespace builder {
namespace msg {

inline std::string InstallerIsFolder(const Path& p) { return Quoted(p) + " is a folder, not an installer file"; }

}  // namespace msg
}  // namespace builder
