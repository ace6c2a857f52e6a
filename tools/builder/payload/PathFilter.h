#pragma once
// --exclude patterns: which payload items stay out of the archive. A pattern is
// matched against the item's payload-relative path, "/" between components
// ("\" in a pattern counts as "/", since no payload name may hold it):
//   *    any run of characters within one component (not "/")
//   ?    one character (not "/")
//   **   as a whole component: any number of components, none included
//        ("docs/**/*.tmp", "**/cache")
// A pattern without "/" is matched against every component's name ("*.pdb",
// ".git"); a pattern with one is matched against the whole path from the
// payload's top ("bin/*.pdb"; a leading "/" anchors a single name there:
// "/build"). A trailing "/" matches folders only ("logs/"). Matching is by
// exact characters, letter case included. An excluded folder takes everything
// below it along.
#include <string>
#include <vector>

#include "tools/builder/support/Diagnostics.h"

namespace builder {

class PathFilter {
 public:
  // False for a pattern that can never match (empty, or "/" alone); d has the error.
  bool Add(const std::string& pattern, Diagnostics* d);
  bool Empty() const { return patterns_.empty(); }
  // Whether the item at path (relative, "/" separated) or a folder above it
  // is excluded.
  bool Excludes(const std::string& path, bool isFolder) const;

 private:
  struct Pattern {
    std::vector<std::string> components;
    bool anchored = false;     // matched against the whole path, else against each name
    bool foldersOnly = false;
  };
  std::vector<Pattern> patterns_;
};

// Whether name matches one component pattern of "*" and "?" (no "/" in either).
bool MatchComponent(const std::string& pattern, const std::string& name);

}  // namespace builder
