#include "tools/builder/payload/PathFilter.h"

#include "tools/builder/payload/PayloadMessages.h"

namespace builder {

namespace {

std::vector<std::string> SplitPath(const std::string& path) {
  // The result has at least one element, even for an empty path, and "a//b" gives an empty middle
  // part, which Add refuses.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The length of the UTF-8 character that starts at text[at] ("?" takes a whole
// character, so that a name in another script counts its letters, not bytes).
size_t CharLength(const std::string& text, size_t at) {
  size_t length = 1;
  while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) ++length;
  return length;
}

// Both matchers below go forward through the name and, on a mismatch, only
// back to the last "*" (or "**"), which then takes one more character (or
// component). Going back further never helps: what follows the last star is
// matched wherever it can first be, and an earlier star can only give up text
// that the last one takes as well. So a pattern with many stars costs its
// length times the name's, never one try for every way to split the name
// ("a*a*a*a*a*b" on a long run of "a"s).
bool MatchChars(const std::string& p, const std::string& n) {
  size_t pi = 0, ni = 0;
  size_t starP = std::string::npos, starN = 0;  // after the last "*", and where its run ends now
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      starP = pi;
      starN = ni;
      continue;
    }
    if (pi < p.size() && p[pi] == '?') {
      ++pi;
      ni += CharLength(n, ni);
      continue;
    }
    if (pi < p.size() && p[pi] == n[ni]) {
      ++pi;
      ++ni;
      continue;
    }
    if (starP == std::string::npos) return false;
    starN += CharLength(n, starN);
    pi = starP;
    ni = starN;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool MatchComponents(const std::vector<std::string>& p, const std::vector<std::string>& n, size_t count) {
  size_t pi = 0, ni = 0;
  size_t starP = std::string::npos, starN = 0;
  while (ni < count) {
    if (pi < p.size() && p[pi] == "**") {
      while (pi < p.size() && p[pi] == "**") ++pi;
      starP = pi;
      starN = ni;
      continue;
    }
    if (pi < p.size() && MatchComponent(p[pi], n[ni])) {
      ++pi;
      ++ni;
      continue;
    }
    if (starP == std::string::npos) return false;
    pi = starP;
    ni = ++starN;
  }
  while (pi < p.size() && p[pi] == "**") ++pi;
  return pi == p.size();
}

}  // namespace

bool MatchComponent(const std::string& pattern, const std::string& name) { return MatchChars(pattern, name); }

bool PathFilter::Add(const std::string& text, Diagnostics* d) {
  std::string pattern = text;
  for (char& c : pattern)
    if (c == '\\') c = '/';
  Pattern p;
  p.text = text;
  if (!pattern.empty() && pattern.back() == '/') {
    p.foldersOnly = true;
    pattern.pop_back();
  }
  p.anchored = pattern.find('/') != std::string::npos;
  if (!pattern.empty() && pattern[0] == '/') pattern.erase(0, 1);
  p.components = SplitPath(pattern);
  for (const std::string& component : p.components)
    if (component.empty()) return d->Error(msg::EmptyPatternComponent(text));
  patterns_.push_back(p);
  return true;
}

bool PathFilter::Excludes(const std::string& path, bool isFolder) const {
  std::vector<std::string> names = SplitPath(path);
  // The item, or any folder above it, matched. Every pattern is tried, not
  // only up to the first that matches, so that one that matches nothing is
  // known as such.
  bool excluded = false;
  for (size_t depth = 1; depth <= names.size(); ++depth) {
    bool folder = depth < names.size() || isFolder;
    for (size_t i = 0; i < patterns_.size(); ++i) {
      const Pattern& p = patterns_[i];
      if (p.foldersOnly && !folder) continue;
      if (p.anchored ? MatchComponents(p.components, names, depth) : MatchComponent(p.components[0], names[depth - 1])) {
        p.matched = true;
        excluded = true;
      }
    }
  }
  return excluded;
}

std::vector<std::string> PathFilter::Unmatched() const {
  std::vector<std::string> unmatched;
  for (const Pattern& p : patterns_)
    if (!p.matched) unmatched.push_back(p.text);
  return unmatched;
}

}  // namespace builder
