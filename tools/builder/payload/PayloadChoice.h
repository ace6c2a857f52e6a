#pragma once
// Which part of the payload folder goes into the installer: --exclude
// patterns, a --files list and --dereference, settled into the scan's rules.
#include <filesystem>
#include <string>
#include <vector>

#include "tools/builder/payload/PayloadScan.h"
#include "tools/builder/support/Diagnostics.h"

namespace builder {

struct PayloadChoice {
  std::vector<std::string> exclude;   // --exclude PATTERN (PathFilter.h)
  std::filesystem::path fileList;     // --files LIST (FileList.h); empty: every item
  bool followLinks = false;           // --dereference
};

// Scans root as choice says (the list read and checked first). False when d
// received an error.
bool ScanChosenPayload(const std::filesystem::path& root, const PayloadChoice& choice, std::vector<PayloadItem>* items,
                       Diagnostics* d);

}  // namespace builder
