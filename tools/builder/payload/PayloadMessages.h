#pragma once
// The payload room's own messages: the layout choice's option and refusals,
// the --exclude warning (the older ones are still in support/Catalogue.h,
// which this builds on).
#include <cstdint>
#include <string>

#include "tools/builder/support/Catalogue.h"

namespace builder {
namespace msg {

// An --exclude pattern that no item of the payload matched: most often a
// misspelt name, which leaves in the installer what was meant to stay out.
inline std::string PatternMatchedNothing(const std::string& pattern) {
  return "--exclude \"" + pattern + "\" matched nothing in the payload";
}
inline std::string NotAnOptimizeChoice(const std::string& text) {
  return "--optimize takes size, balanced or speed, not \"" + text + "\"";
}
inline std::string OptimizeWithSegmentSize() {
  return "--optimize and --segment-size do not go together: --segment-size sets the segments itself";
}
inline std::string MemoryBudgetTooSmallForWindow(uint32_t level, uint64_t window, uint64_t need, uint64_t budget) {
  return "compressing at level " + std::to_string(level) + " with a window of up to " + FormatBytes(window) +
         " needs " + FormatBytes(need) + " with one thread, more than the memory budget of " + FormatBytes(budget) +
         " (--memory SIZE raises it; --segment-size 16M needs less)";
}

}  // namespace msg
}  // namespace builder
