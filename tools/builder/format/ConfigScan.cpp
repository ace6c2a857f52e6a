/*
 * Streams an installer file from its start in 4,096-byte pieces and collects the bytes between the
 * config markers. A search for the start marker switches, once it hits, to copying text until the
 * end marker, and both phases share one buffer and one position in it. The caller opens the file
 * for binary reading and closes it afterwards.
 */
#include "tools/builder/format/ConfigScan.h"

#include <cstdint>
#include <cstring>

#include "tools/builder/format/InstallerLayout.h"

namespace builder {

ConfigScanResult ScanConfigBlock(FILE* file, std::string* text) {
  const size_t startLength = strlen(kConfigStartMarker);
  const size_t endLength = strlen(kConfigEndMarker);
  text->clear();
  if (fseek(file, 0, SEEK_SET) != 0) return ConfigScanResult::Unreadable;
  unsigned char buffer[4096];
  size_t held = 0;
  uint64_t consumed = 0;
  bool inside = false;
  for (;;) {
    size_t got = fread(buffer + held, 1, sizeof buffer - held, file);
    if (got == 0) {
      if (ferror(file)) return ConfigScanResult::Unreadable;
      break;
    }
    held += got;
    size_t pos = 0;
    if (!inside) {
      for (; held - pos >= startLength; ++pos) {
        if (memcmp(buffer + pos, kConfigStartMarker, startLength) == 0) {
          pos += startLength;
          inside = true;
          break;
        }
      }
    }
    if (inside) {
      for (; held - pos >= endLength; ++pos) {
        if (memcmp(buffer + pos, kConfigEndMarker, endLength) == 0)
          return text->empty() ? ConfigScanResult::NoBlock : ConfigScanResult::Block;
        if (buffer[pos] == 0) return ConfigScanResult::Unreadable;
        *text += char(buffer[pos]);
      }
    }
    consumed += pos;
    // The tail too short to hold a marker, at most 17 bytes before the start marker is found and
    // 14 after, moves to the front, so a marker split between two reads is still found.
    memmove(buffer, buffer + pos, held - pos);
    held -= pos;
    if (consumed > 0x100000) {
      return text->empty() ? ConfigScanResult::NoBlock : ConfigScanResult::Unreadable;
    }
  }
  return text->empty() ? ConfigScanResult::NoBlock : ConfigScanResult::Block;
}

}  // namespace builder
