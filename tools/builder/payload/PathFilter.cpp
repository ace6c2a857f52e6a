#include "tools/builder/payload/PathFilter.h"

#include "tools/builder/support/Catalogue.h"

namespace builder {

namespace {

std::vector<std::string> SplitPath(const std::string& path) {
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

bool MatchFrom(const std::string& p, size_t pi, const std::string& n, size_t ni) {
  while (pi < p.size()) {
    if (p[pi] == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      if (pi == p.size()) return true;
      for (size_t at = ni; at <= n.size(); at += at < n.size() ? CharLength(n, at) : 1)
        if (MatchFrom(p, pi, n, at)) return true;
      return false;
    }
    if (ni >= n.size()) return false;
    if (p[pi] == '?') {
      ++pi;
      ni += CharLength(n, ni);
      continue;
    }
    if (p[pi] != n[ni]) return false;
    ++pi;
    ++ni;
  }
  return ni == n.size();
}

bool MatchComponents(const std::vector<std::string>& p, size_t pi, const std::vector<std::string>& n, size_t ni) {
  if (pi == p.size()) return ni == n.size();
  if (p[pi] == "**") {
    for (size_t at = ni; at <= n.size(); ++at)
      if (MatchComponents(p, pi + 1, n, at)) return true;
    return false;
  }
  return ni < n.size() && MatchComponent(p[pi], n[ni]) && MatchComponents(p, pi + 1, n, ni + 1);
}

}  // namespace

bool MatchComponent(const std::string& pattern, const std::string& name) { return MatchFrom(pattern, 0, name, 0); }

bool PathFilter::Add(const std::string& text, Diagnostics* d) {
  std::string pattern = text;
  for (char& c : pattern)
    if (c == '\\') c = '/';
  Pattern p;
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
  // The item, or any folder above it, matched.
  for (size_t depth = 1; depth <= names.size(); ++depth) {
    bool folder = depth < names.size() || isFolder;
    std::vector<std::string> prefix(names.begin(), names.begin() + long(depth));
    for (const Pattern& p : patterns_) {
      if (p.foldersOnly && !folder) continue;
      if (p.anchored ? MatchComponents(p.components, 0, prefix, 0) : MatchComponent(p.components[0], names[depth - 1]))
        return true;
    }
  }
  return false;
}

}  // namespace builder
