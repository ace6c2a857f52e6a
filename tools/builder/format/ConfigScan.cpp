#include "tools/builder/format/ConfigScan.h"

#include "driver/ConfigBlockScan.h"
#include "tools/builder/format/InstallerLayout.h"
#include "tools/builder/format/StdioInStream.h"

namespace builder {

ConfigScanResult ScanConfigBlock(FILE* file, std::string* text) {
  StdioInStream stream(file);
  ByteString block;
  bool ok = ::ScanConfigBlock(stream, kConfigStartMarker, kConfigEndMarker, block);
  text->assign(block.Ptr(), block.Length());
  if (!ok) return ConfigScanResult::Unreadable;
  return text->empty() ? ConfigScanResult::NoBlock : ConfigScanResult::Block;
}

}  // namespace builder
