#include "archive/Bcj2Source.h"

#include <utility>

namespace {

// An input that ran out is a data error unless the input itself reported worse.
DecodeStatus EndedEarly(DecodeStatus status) {
  return status == DecodeStatus::kOk ? DecodeStatus::kDataError : status;
}

}  // namespace

Bcj2Source::Bcj2Source(uint64_t outSize)
    : remaining_(outSize),
      outPosition_(0),
      range_(0xFFFFFFFFu),
      code_(0),
      previous_(0),
      pendingCount_(0),
      pendingPosition_(0),
      started_(false) {
  for (uint16_t& p : probabilities_) p = 1024;
}

DecodeStatus Bcj2Source::Init(Owned<Source> main, Owned<Source> call, Owned<Source> jump,
                              Owned<Source> rangeCoder) {
  bool ok = main_.Init(std::move(main), 1 << 16);
  ok = call_.Init(std::move(call), 1 << 14) && ok;
  ok = jump_.Init(std::move(jump), 1 << 14) && ok;
  ok = rangeCoder_.Init(std::move(rangeCoder), 1 << 12) && ok;
  return ok ? DecodeStatus::kOk : DecodeStatus::kOutOfMemory;
}

bool Bcj2Source::DecodeBit(uint16_t* probability, uint32_t* bit, DecodeStatus* status) {
  if (range_ < (1u << 24)) {
    uint8_t b;
    if (!rangeCoder_.NextByte(&b, status)) return false;
    range_ <<= 8;
    code_ = (code_ << 8) | b;
  }
  // The probability is that of a 0 bit, out of 2048: with range_ 0xFFFFFFFF and 1024, bound is
  // 0x7FFFFC00.
  uint32_t bound = (range_ >> 11) * *probability;
  if (code_ < bound) {
    range_ = bound;
    *probability = static_cast<uint16_t>(*probability + ((2048 - *probability) >> 5));
    *bit = 0;
  } else {
    range_ -= bound;
    code_ -= bound;
    *probability = static_cast<uint16_t>(*probability - (*probability >> 5));
    *bit = 1;
  }
  return true;
}

DecodeStatus Bcj2Source::Read(uint8_t* buffer, size_t size, size_t* produced) {
  *produced = 0;
  DecodeStatus status = DecodeStatus::kOk;
  if (!started_ && remaining_ > 0) {
    // code_ holds 32 bits, so the first of the five bytes is shifted out again.
    for (int i = 0; i < 5; i++) {
      uint8_t b;
      if (!rangeCoder_.NextByte(&b, &status)) return EndedEarly(status);
      code_ = (code_ << 8) | b;
    }
    started_ = true;
  }
  size_t n = 0;
  while (n < size && remaining_ > 0) {
    if (pendingPosition_ < pendingCount_) {
      buffer[n++] = pending_[pendingPosition_++];
      remaining_--;
      outPosition_++;
      continue;
    }
    uint8_t b;
    if (!main_.NextByte(&b, &status)) return EndedEarly(status);
    buffer[n++] = b;
    remaining_--;
    outPosition_++;
    bool candidate = (b & 0xFE) == 0xE8 || (previous_ == 0x0F && (b & 0xF0) == 0x80);
    if (!candidate) {
      previous_ = b;
      continue;
    }
    // An opcode as the very last byte has no bit coded for it.
    if (remaining_ == 0) break;
    uint16_t* probability =
        b == 0xE8 ? &probabilities_[previous_] : b == 0xE9 ? &probabilities_[256] : &probabilities_[257];
    uint32_t bit;
    if (!DecodeBit(probability, &bit, &status)) return EndedEarly(status);
    if (bit == 0) {
      previous_ = b;
      continue;
    }
    BufferedInput& addresses = b == 0xE8 ? call_ : jump_;
    uint32_t source = 0;
    for (int i = 0; i < 4; i++) {
      uint8_t a;
      if (!addresses.NextByte(&a, &status)) return EndedEarly(status);
      source = (source << 8) | a;
    }
    // The operand is stored as an absolute target, and outPosition_ + 4 is where it ends in the
    // output. An E8 at offset 0 with source 0x1005 gives 0x1005 - 5 = 0x1000, written as 00 10 00
    // 00.
    uint32_t destination = source - (outPosition_ + 4);
    for (int i = 0; i < 4; i++) pending_[i] = static_cast<uint8_t>(destination >> (8 * i));
    pendingCount_ = 4;
    pendingPosition_ = 0;
    // This is the operand's last byte in the output; draining pending_ does not update previous_.
    previous_ = static_cast<uint8_t>(destination >> 24);
  }
  *produced = n;
  return DecodeStatus::kOk;
}
