#pragma once
// The x86 branch converter (BCJ) as a stage of its own, so that a folder's
// filtered bytes can be cut into pieces that are compressed apart. The
// conversion carries state from one call to the next, so it has to run over the
// whole folder in order; its output is byte for byte what liblzma's x86 filter
// gives for the same stream.
#include <cstdint>
#include <vector>

#include "archive/writer/ByteSink.h"

namespace archive_writer {

class X86Filter : public ByteSink {
 public:
  // startOffset: the filter's start offset (0 unless the method states one).
  X86Filter(uint32_t startOffset, ByteSink* next) : position_(startOffset), next_(next) {}

  // Converts and passes on all it can; up to four bytes wait for the bytes after them.
  bool Write(const uint8_t* data, size_t size) override;
  // The last bytes of a stream are never converted: they are passed on as they are.
  bool Finish() override;

 private:
  size_t Convert(uint8_t* buffer, size_t size);

  uint32_t position_;  // stream position of pending_[0], modulo 2^32
  uint32_t prevMask_ = 0;
  uint32_t prevPos_ = static_cast<uint32_t>(-5);
  std::vector<uint8_t> pending_;
  ByteSink* next_;
};

}  // namespace archive_writer
