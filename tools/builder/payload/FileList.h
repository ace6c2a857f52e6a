#pragma once
// --files LIST: the payload items to pack, one payload-relative path a line
// (UTF-8; "/" or "\" between components; blank lines ignored; a line's
// trailing carriage return is no part of it). A listed folder brings
// everything below it; the folders above a listed item come along as folders,
// so the stub recreates them with their times. A path that leaves the payload
// (absolute, or with "..") or names nothing there is an error naming its line.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tools/builder/support/Diagnostics.h"

namespace builder {

class FileList {
 public:
  // Reads the list's text; source names it in messages. False when d received
  // an error.
  bool Parse(const std::string& source, const std::string& text, Diagnostics* d);
  // Every listed path exists below root (through links when followLinks).
  bool CheckPresent(const std::filesystem::path& root, bool followLinks, Diagnostics* d) const;

  enum class Choice { kSkip, kWhole, kOnTheWay };
  // For the item at path (relative, "/" separated): kWhole when it or a folder
  // above it is listed, kOnTheWay for a folder above a listed item.
  Choice Select(const std::string& path) const;

 private:
  struct Entry {
    unsigned line;
    std::string path;
  };
  std::string source_;
  std::vector<Entry> entries_;
  std::set<std::string> listed_, above_;
};

}  // namespace builder
