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
// below it along. Matching takes time in proportion to the pattern's length
// times the path's, however many stars the pattern holds.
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
  // The patterns, as given, that no path asked about so far has matched (a
  // misspelt name, or a pattern written for another tree).
  std::vector<std::string> Unmatched() const;

 private:
  struct Pattern {
    std::string text;  // as given
    std::vector<std::string> components;
    bool anchored = false;     // matched against the whole path, else against each name
    bool foldersOnly = false;
    // Set by Excludes: the scan asks a const filter, and a matched pattern is
    // a fact about the scan, not a change of the filter's rules.
    mutable bool matched = false;
  };
  std::vector<Pattern> patterns_;
};

// Whether name matches one component pattern of "*" and "?" (no "/" in either).
bool MatchComponent(const std::string& pattern, const std::string& name);

}  // namespace builder
