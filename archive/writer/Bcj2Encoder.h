#pragma once
// The BCJ2 x86 branch converter, encoding side. It splits x86 code into four
// streams: "main" (the code with converted branch targets taken out), "call"
// (absolute targets of converted E8 calls, big-endian), "jump" (absolute
// targets of converted E9 and 0F 80..8F jumps, big-endian) and the range-coded
// flags that say which candidates were converted. The decoder mirrors the state
// machine here byte for byte, so the two must change together.
#include <cstdint>
#include <vector>

#include "archive/writer/ByteSink.h"

namespace archive_writer {

// The adaptive binary range coder the flag stream uses (11-bit probabilities,
// shift 5), the same model the decoder's range decoder expects.
class RangeEncoder {
 public:
  explicit RangeEncoder(ByteSink* out) : out_(out) {}
  bool EncodeBit(uint16_t* probability, unsigned bit);
  bool Flush();

 private:
  bool ShiftLow();

  ByteSink* out_;
  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFF;
  uint8_t cache_ = 0;
  uint64_t cacheSize_ = 1;
};

class Bcj2Encoder : public ByteSink {
 public:
  // totalSize: the exact number of bytes that will be written; the encoder needs
  // it to know which candidates have a full 4-byte operand after them.
  Bcj2Encoder(ByteSink* main, ByteSink* call, ByteSink* jump, ByteSink* rc, uint64_t totalSize,
              WriteStatus* status);
  bool Write(const uint8_t* data, size_t size) override;
  // Flushes every stream and finishes main, call, jump and rc.
  bool Finish() override;

  uint64_t ConvertedCalls() const { return convertedCalls_; }
  uint64_t ConvertedJumps() const { return convertedJumps_; }

 private:
  bool Process(bool final);
  bool ShouldConvert(uint32_t target) const;

  ByteSink* main_;
  ByteSink* call_;
  ByteSink* jump_;
  ByteSink* rcSink_;
  RangeEncoder rc_;
  uint64_t totalSize_;
  WriteStatus* status_;
  std::vector<uint8_t> pending_;  // bytes not yet decided on (at most an opcode and its operand)
  std::vector<uint8_t> mainOut_;
  uint64_t position_ = 0;         // input bytes consumed, the decoder's output position
  uint8_t prev_ = 0;
  uint16_t probabilities_[258];
  uint64_t convertedCalls_ = 0;
  uint64_t convertedJumps_ = 0;
};

}  // namespace archive_writer
