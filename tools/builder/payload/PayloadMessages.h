#pragma once
// The payload room's own messages (the older ones are still in
// support/Catalogue.h, which this builds on).
#include <string>

#include "tools/builder/support/Catalogue.h"

namespace builder {
namespace msg {

// An --exclude pattern that no item of the payload matched: most often a
// misspelt name, which leaves in the installer what was meant to stay out.
inline std::string PatternMatchedNothing(const std::string& pattern) {
  return "--exclude \"" + pattern + "\" matched nothing in the payload";
}

}  // namespace msg
}  // namespace builder
