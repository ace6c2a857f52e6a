#include "archive/writer/Bcj2Encoder.h"

namespace archive_writer {

namespace {
constexpr uint32_t kTopValue = 1u << 24;
constexpr unsigned kNumBitModelTotalBits = 11;
constexpr uint16_t kBitModelTotal = 1 << kNumBitModelTotalBits;
constexpr unsigned kNumMoveBits = 5;
}  // namespace

bool RangeEncoder::ShiftLow() {
  // A carry out of the 32-bit window must reach bytes already held back, so a
  // run of 0xFF bytes stays in cache_/cacheSize_ until the carry is known.
  if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
    uint8_t carry = static_cast<uint8_t>(low_ >> 32);
    uint8_t temp = cache_;
    do {
      uint8_t byte = static_cast<uint8_t>(temp + carry);
      if (!out_->Write(&byte, 1)) return false;
      temp = 0xFF;
    } while (--cacheSize_ != 0);
    cache_ = static_cast<uint8_t>(static_cast<uint32_t>(low_) >> 24);
  }
  ++cacheSize_;
  low_ = static_cast<uint64_t>(static_cast<uint32_t>(low_) << 8);
  return true;
}

bool RangeEncoder::EncodeBit(uint16_t* probability, unsigned bit) {
  uint32_t bound = (range_ >> kNumBitModelTotalBits) * *probability;
  if (bit == 0) {
    range_ = bound;
    *probability = static_cast<uint16_t>(*probability + ((kBitModelTotal - *probability) >> kNumMoveBits));
  } else {
    low_ += bound;
    range_ -= bound;
    *probability = static_cast<uint16_t>(*probability - (*probability >> kNumMoveBits));
  }
  while (range_ < kTopValue) {
    range_ <<= 8;
    if (!ShiftLow()) return false;
  }
  return true;
}

bool RangeEncoder::Flush() {
  for (int i = 0; i < 5; ++i)
    if (!ShiftLow()) return false;
  return true;
}

Bcj2Encoder::Bcj2Encoder(ByteSink* main, ByteSink* call, ByteSink* jump, ByteSink* rc, uint64_t totalSize,
                         WriteStatus* status)
    : main_(main), call_(call), jump_(jump), rcSink_(rc), rc_(rc), totalSize_(totalSize), status_(status) {
  for (uint16_t& p : probabilities_) p = kBitModelTotal / 2;
}

bool Bcj2Encoder::ShouldConvert(uint32_t target) const {
  // Converting turns calls to the same function into equal byte patterns, which
  // is only a win for targets inside the code itself; anything else is most
  // likely data that happens to follow an E8 or E9 byte.
  return target < totalSize_;
}

bool Bcj2Encoder::Process(bool final) {
  size_t i = 0;
  const size_t n = pending_.size();
  while (i < n) {
    uint8_t b = pending_[i];
    bool candidate = (b & 0xFE) == 0xE8 || (prev_ == 0x0F && (b & 0xF0) == 0x80);
    if (!candidate) {
      mainOut_.push_back(b);
      prev_ = b;
      ++i;
      ++position_;
      continue;
    }
    uint64_t after = position_ + 1;  // output position just past the opcode
    bool operandFits = after + 4 <= totalSize_;
    if (operandFits && n - (i + 1) < 4) {
      if (final) return status_->Fail("the BCJ2 input ended before its declared size");
      break;  // wait for the operand bytes
    }
    mainOut_.push_back(b);
    ++i;
    position_ = after;
    if (after == totalSize_) break;  // the last output byte: the decoder reads no flag for it
    uint16_t* probability = &probabilities_[b == 0xE8 ? prev_ : (b == 0xE9 ? 256 : 257)];
    if (!operandFits) {
      if (!rc_.EncodeBit(probability, 0)) return false;
      prev_ = b;
      continue;
    }
    uint32_t relative = static_cast<uint32_t>(pending_[i]) | static_cast<uint32_t>(pending_[i + 1]) << 8 |
                        static_cast<uint32_t>(pending_[i + 2]) << 16 | static_cast<uint32_t>(pending_[i + 3]) << 24;
    uint32_t target = relative + static_cast<uint32_t>(after + 4);
    if (!ShouldConvert(target)) {
      if (!rc_.EncodeBit(probability, 0)) return false;
      prev_ = b;
      continue;
    }
    if (!rc_.EncodeBit(probability, 1)) return false;
    uint8_t bigEndian[4] = {static_cast<uint8_t>(target >> 24), static_cast<uint8_t>(target >> 16),
                            static_cast<uint8_t>(target >> 8), static_cast<uint8_t>(target)};
    ByteSink* side = b == 0xE8 ? call_ : jump_;
    if (!side->Write(bigEndian, 4)) return false;
    if (b == 0xE8)
      ++convertedCalls_;
    else
      ++convertedJumps_;
    prev_ = pending_[i + 3];
    i += 4;
    position_ += 4;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
  if (!mainOut_.empty()) {
    if (!main_->Write(mainOut_.data(), mainOut_.size())) return false;
    mainOut_.clear();
  }
  return true;
}

bool Bcj2Encoder::Write(const uint8_t* data, size_t size) {
  if (size == 0) return true;
  if (position_ + pending_.size() + size > totalSize_)
    return status_->Fail("more BCJ2 input than its declared size");
  pending_.insert(pending_.end(), data, data + size);
  return Process(false);
}

bool Bcj2Encoder::Finish() {
  if (!Process(true)) return false;
  if (position_ != totalSize_ || !pending_.empty())
    return status_->Fail("the BCJ2 input does not match its declared size");
  if (!rc_.Flush()) return false;
  return main_->Finish() && call_->Finish() && jump_->Finish() && rcSink_->Finish();
}

}  // namespace archive_writer
