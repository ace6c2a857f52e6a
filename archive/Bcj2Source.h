#pragma once
// The BCJ2 x86 branch decoder with its four inputs (main, call, jump, range
// coder), streaming: the state between reads is the range decoder, the
// probabilities, the previous byte, the output position and up to four bytes of
// a converted address that did not fit the caller's buffer.
#include "archive/DecodeSource.h"

class Bcj2Source : public Source {
 public:
  explicit Bcj2Source(uint64_t outSize);
  // Takes over the four inputs (also on failure).
  DecodeStatus Init(Owned<Source> main, Owned<Source> call, Owned<Source> jump, Owned<Source> rangeCoder);
  DecodeStatus Read(uint8_t* buffer, size_t size, size_t* produced) override;

 private:
  bool DecodeBit(uint16_t* probability, uint32_t* bit, DecodeStatus* status);

  BufferedInput main_;
  BufferedInput call_;
  BufferedInput jump_;
  BufferedInput rangeCoder_;
  uint64_t remaining_;
  uint32_t outPosition_;  // counts the whole output, modulo 2^32
  uint32_t range_;
  uint32_t code_;
  uint16_t probabilities_[258];
  uint8_t previous_;
  uint8_t pending_[4];
  uint32_t pendingCount_;
  uint32_t pendingPosition_;
  bool started_;
};
