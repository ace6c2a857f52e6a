#include "driver/ConfigBlockScan.h"

#include <cstring>

namespace {

// The scan keeps a marker's worth of bytes from one buffer to the next, so a
// marker split across two reads is still found; the stub's file handle has no
// buffer of its own, so this one is the only copy.
class BlockScanner {
 public:
  BlockScanner(const char* startMarker, const char* endMarker, ByteString& block)
      : start_(startMarker), end_(endMarker), startLength_(static_cast<uint32_t>(strlen(startMarker))),
        endLength_(static_cast<uint32_t>(strlen(endMarker))), block_(block) {}

  enum Outcome { NeedMore, Found, ZeroByte };

  // Scans held bytes from position 0 and returns how far it got in pos.
  Outcome Scan(const unsigned char* buffer, uint32_t held, uint32_t& pos) {
    pos = 0;
    for (;;) {
      if (!inside_) {
        if (held - pos < startLength_) return NeedMore;
        // Only a position holding the marker's first byte can start it. The
        // search passes the whole stub image (about 190 KB) before a block, and
        // a full comparison at every byte of it cost more than the file reads.
        if (startLength_ != 0) {
          const uint32_t lastStart = held - startLength_;
          const void* candidate = memchr(buffer + pos, static_cast<unsigned char>(start_[0]),
                                         lastStart - pos + 1);
          if (!candidate) {
            pos = lastStart + 1;
            return NeedMore;
          }
          pos = static_cast<uint32_t>(static_cast<const unsigned char*>(candidate) - buffer);
        }
        if (memcmp(buffer + pos, start_, startLength_) == 0) {
          pos += startLength_;
          inside_ = true;
        } else {
          ++pos;
        }
      } else {
        if (held - pos < endLength_) return NeedMore;
        if (memcmp(buffer + pos, end_, endLength_) == 0) return Found;
        if (buffer[pos] == 0) return ZeroByte;
        block_ += static_cast<char>(buffer[pos]);
        ++pos;
      }
    }
  }

  bool Inside() const { return inside_; }

 private:
  const char* start_;
  const char* end_;
  uint32_t startLength_;
  uint32_t endLength_;
  ByteString& block_;
  bool inside_ = false;
};

// Repeats reads until count bytes are in, the data ends or a read fails, so
// where the scan gives up at the limit does not depend on how much one read of
// the stream returns.
bool ReadFull(InStream& stream, unsigned char* buffer, uint32_t count, uint32_t& total) {
  total = 0;
  while (total < count) {
    uint32_t n = 0;
    if (!stream.Read(buffer + total, count - total, &n)) return false;
    if (n == 0) break;
    total += n;
  }
  return true;
}

}  // namespace

bool ScanConfigBlock(InStream& stream, const char* startMarker, const char* endMarker, ByteString& block) {
  block.Empty();
  if (!stream.Seek(0)) return false;

  BlockScanner scanner(startMarker, endMarker, block);
  unsigned char buffer[ConfigReadBufferSize];
  uint32_t held = 0;
  uint64_t consumed = 0;
  for (;;) {
    uint32_t got = 0;
    if (!ReadFull(stream, buffer + held, ConfigReadBufferSize - held, got)) return false;
    if (got == 0) return true;  // the data ended: keep what was collected
    held += got;

    uint32_t pos = 0;
    BlockScanner::Outcome outcome = scanner.Scan(buffer, held, pos);
    if (outcome == BlockScanner::Found) return true;
    if (outcome == BlockScanner::ZeroByte) return false;

    consumed += pos;
    held -= pos;
    memmove(buffer, buffer + pos, held);
    if (consumed > ConfigScanLimit) break;
  }
  // A block that began but did not end within the limit is a failure, even when
  // its start marker came so late that no byte of text was collected yet.
  return !scanner.Inside();
}
