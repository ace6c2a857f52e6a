/*
 * Converts x86 branch operands in a stream that arrives in pieces. Write collects bytes in
 * pending_, Convert rewrites them in place and returns how many are final, and just those move on;
 * position_ advances by the same count, so addresses stay right across calls.
 */
#include "archive/writer/X86Filter.h"

namespace archive_writer {

namespace {

bool IsMsByte(uint8_t b) { return b == 0 || b == 0xFF; }

}  // namespace

// Relative CALL (E8) and JMP (E9) operands become absolute addresses, so that
// calls to the same target look alike to the compressor. prevMask_ remembers
// E8/E9 bytes met in the last few positions: an operand that overlaps one of
// them is left alone, as the decoder expects.
size_t X86Filter::Convert(uint8_t* buffer, size_t size) {
  static const uint32_t kMaskToBitNumber[5] = {0, 1, 2, 2, 3};
  if (size < 5) return 0;
  uint32_t prevMask = prevMask_;
  uint32_t prevPos = prevPos_;
  const uint32_t now = position_;
  // Limits the distance to five, which is enough for the shifts below to clear the whole mask.
  if (now - prevPos > 5) prevPos = now - 5;
  const size_t limit = size - 5;
  size_t at = 0;
  while (at <= limit) {
    uint8_t b = buffer[at];
    if (b != 0xE8 && b != 0xE9) {
      ++at;
      continue;
    }
    const uint32_t offset = now + static_cast<uint32_t>(at) - prevPos;
    prevPos = now + static_cast<uint32_t>(at);
    if (offset > 5) {
      prevMask = 0;
    } else {
      for (uint32_t i = 0; i < offset; ++i) {
        prevMask &= 0x77;
        prevMask <<= 1;
      }
    }
    b = buffer[at + 4];
    // Only operands whose top byte is 00 or FF, a reach of about 16 MiB either way, are taken as
    // real branches.
    if (IsMsByte(b) && (prevMask >> 1) <= 4 && (prevMask >> 1) != 3) {
      uint32_t src = (static_cast<uint32_t>(b) << 24) | (static_cast<uint32_t>(buffer[at + 3]) << 16) |
                     (static_cast<uint32_t>(buffer[at + 2]) << 8) | buffer[at + 1];
      uint32_t dest;
      for (;;) {
        // The operand counts from the end of the five-byte instruction: E8 at position 0x100 with
        // operand 0x10 becomes 0x115.
        dest = src + (now + static_cast<uint32_t>(at) + 5);
        if (prevMask == 0) break;
        const uint32_t i = kMaskToBitNumber[prevMask >> 1];
        b = static_cast<uint8_t>(dest >> (24 - i * 8));
        if (!IsMsByte(b)) break;
        src = dest ^ ((1U << (32 - i * 8)) - 1);
      }
      // Spreads bit 24 over the top byte, so it is 00 or FF again and the decoder recognises the
      // operand.
      buffer[at + 4] = static_cast<uint8_t>(~(((dest >> 24) & 1) - 1));
      buffer[at + 3] = static_cast<uint8_t>(dest >> 16);
      buffer[at + 2] = static_cast<uint8_t>(dest >> 8);
      buffer[at + 1] = static_cast<uint8_t>(dest);
      // Skips the operand, whose bytes must not be scanned as opcodes.
      at += 5;
      prevMask = 0;
    } else {
      ++at;
      prevMask |= 1;
      if (IsMsByte(b)) prevMask |= 0x10;
    }
  }
  // Kept for the next call, whose first bytes may lie within reach of an opcode seen here.
  prevMask_ = prevMask;
  prevPos_ = prevPos;
  return at;
}

bool X86Filter::Write(const uint8_t* data, size_t size) {
  if (size == 0) return true;
  pending_.insert(pending_.end(), data, data + size);
  size_t done = Convert(pending_.data(), pending_.size());
  if (done > 0 && !next_->Write(pending_.data(), done)) return false;
  position_ += static_cast<uint32_t>(done);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
  return true;
}

bool X86Filter::Finish() {
  if (!pending_.empty() && !next_->Write(pending_.data(), pending_.size())) return false;
  pending_.clear();
  return next_->Finish();
}

}  // namespace archive_writer
