#include "tools/builder/InstallerReader.h"

namespace builder {

bool ReadInstallerItems(const std::filesystem::path& installer, uint64_t* archiveOffset,
                        std::vector<ListedItem>* items, std::string* error) {
  *error = "this build of installer-builder has no archive reader";
  return false;
}

}  // namespace builder
