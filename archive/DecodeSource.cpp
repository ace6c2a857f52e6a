/*
 * Supplies decoders with bytes on demand: from a pack stream in the file, through a pass-through
 * cut to a declared size, or one byte at a time from a fixed buffer. PackSource and CopySource
 * count down what they still owe and may return less than asked, so ReadFull loops until the
 * request is met.
 */
#include "archive/DecodeSource.h"

#include <new>
#include <utility>

DecodeStatus ReadFull(Source& source, uint8_t* buffer, size_t size, size_t* produced) {
  size_t total = 0;
  while (total < size) {
    size_t n = 0;
    DecodeStatus status = source.Read(buffer + total, size - total, &n);
    if (status != DecodeStatus::kOk) {
      *produced = total;
      return status;
    }
    // The source ended early but cleanly: the result is still kOk, so the caller must compare
    // *produced with size.
    if (n == 0) break;
    total += n;
  }
  *produced = total;
  return DecodeStatus::kOk;
}

DecodeStatus PackSource::Read(uint8_t* buffer, size_t size, size_t* produced) {
  *produced = 0;
  if (remaining_ == 0 || size == 0) return DecodeStatus::kOk;
  uint64_t want = remaining_ < size ? remaining_ : size;
  // At most 1 MiB per call, which also keeps the uint32_t cast below from truncating.
  if (want > (1u << 20)) want = 1u << 20;
  if (!stream_->Seek(offset_)) return DecodeStatus::kReadError;
  uint32_t got = 0;
  if (!stream_->Read(buffer, static_cast<uint32_t>(want), &got)) return DecodeStatus::kReadError;
  // The file ends inside the pack stream: the archive was cut short.
  if (got == 0) return DecodeStatus::kDataError;
  offset_ += got;
  remaining_ -= got;
  *produced = got;
  return DecodeStatus::kOk;
}

DecodeStatus CopySource::Read(uint8_t* buffer, size_t size, size_t* produced) {
  *produced = 0;
  if (remaining_ == 0 || size == 0) return DecodeStatus::kOk;
  size_t want = remaining_ < size ? static_cast<size_t>(remaining_) : size;
  size_t got = 0;
  DecodeStatus status = input_->Read(buffer, want, &got);
  if (status != DecodeStatus::kOk) return status;
  if (got == 0) return DecodeStatus::kDataError;
  remaining_ -= got;
  *produced = got;
  return DecodeStatus::kOk;
}

bool BufferedInput::Init(Owned<Source> source, size_t capacity) {
  source_ = std::move(source);
  buffer_.Reset(new (std::nothrow) uint8_t[capacity]);
  capacity_ = buffer_ ? capacity : 0;
  return static_cast<bool>(buffer_);
}

bool BufferedInput::Refill(uint8_t* byte, DecodeStatus* status) {
  size_t got = 0;
  *status = source_->Read(buffer_.Get(), capacity_, &got);
  if (*status != DecodeStatus::kOk || got == 0) return false;
  // Byte 0 is handed out here, so NextByte goes on at index 1.
  position_ = 1;
  length_ = got;
  *byte = buffer_[0];
  return true;
}
