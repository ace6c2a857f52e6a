/*
 * Decodes through liblzma on demand, and can dress plain bytes as an LZMA2 stream so that
 * liblzma's filters accept them. Init must succeed before the first Read; a Read then refills the
 * input buffer once liblzma has drained it and decodes until some output appears. remaining_
 * counts the output still owed; at zero, reads produce nothing and return endStatus_.
 */
#include "archive/LzmaSource.h"

#include <new>
#include <utility>

DecodeStatus MapLzmaResult(lzma_ret result) {
  switch (result) {
    case LZMA_OK:
    case LZMA_STREAM_END:
      return DecodeStatus::kOk;
    case LZMA_MEM_ERROR:
    case LZMA_MEMLIMIT_ERROR:
      return DecodeStatus::kOutOfMemory;
    case LZMA_OPTIONS_ERROR:
    case LZMA_UNSUPPORTED_CHECK:
      return DecodeStatus::kUnsupported;
    default:
      return DecodeStatus::kDataError;
  }
}

LzmaChainSource::LzmaChainSource(Owned<Source> input, uint64_t outSize)
    : input_(std::move(input)),
      stream_(),
      started_(false),
      inputEnded_(false),
      requireEnd_(false),
      streamEnded_(false),
      endStatus_(DecodeStatus::kOk),
      remaining_(outSize) {
  lzma_stream init = LZMA_STREAM_INIT;
  stream_ = init;
}

LzmaChainSource::~LzmaChainSource() {
  if (started_) lzma_end(&stream_);
}

DecodeStatus LzmaChainSource::Init(const lzma_filter* chain, const lzma_allocator* allocator) {
  inputBuffer_.Reset(new (std::nothrow) uint8_t[kInputBufferSize]);
  if (!inputBuffer_) return DecodeStatus::kOutOfMemory;
  // Set before the decoder is created, because liblzma takes its memory through it; lzma_end frees
  // through it too, so it must outlive this object.
  stream_.allocator = allocator;
  lzma_ret result = lzma_raw_decoder(&stream_, chain);
  if (result != LZMA_OK) return MapLzmaResult(result);
  started_ = true;
  return DecodeStatus::kOk;
}

// More input once liblzma has taken all it had.
DecodeStatus LzmaChainSource::Refill() {
  // The buffer may be overwritten only when avail_in is zero, since next_in points into it until
  // then.
  if (stream_.avail_in > 0 || inputEnded_) return DecodeStatus::kOk;
  size_t got = 0;
  DecodeStatus status = input_->Read(inputBuffer_.Get(), kInputBufferSize, &got);
  if (status != DecodeStatus::kOk) return status;
  if (got == 0) inputEnded_ = true;
  stream_.next_in = inputBuffer_.Get();
  stream_.avail_in = got;
  return DecodeStatus::kOk;
}

DecodeStatus LzmaChainSource::Read(uint8_t* buffer, size_t size, size_t* produced) {
  *produced = 0;
  if (remaining_ == 0) return endStatus_;
  if (size == 0) return DecodeStatus::kOk;
  // Never offer room past the declared size: an LZMA stream without end marker
  // would otherwise go on producing bytes.
  size_t want = remaining_ < size ? static_cast<size_t>(remaining_) : size;
  stream_.next_out = buffer;
  stream_.avail_out = want;
  size_t done = 0;
  // Zero bytes with kOk means the end to a caller such as Refill, so the loop goes on until there
  // is output; a filter may take in input before giving any.
  while (done == 0) {
    DecodeStatus status = Refill();
    if (status != DecodeStatus::kOk) return status;
    lzma_ret result = lzma_code(&stream_, LZMA_RUN);
    done = want - stream_.avail_out;
    if (result == LZMA_STREAM_END) {
      if (done != remaining_) return DecodeStatus::kDataError;  // ended before its size
      streamEnded_ = true;
      break;
    }
    if (result != LZMA_OK) return MapLzmaResult(result);
    if (done == 0 && inputEnded_ && stream_.avail_in == 0) return DecodeStatus::kDataError;
  }
  remaining_ -= done;
  *produced = done;
  if (remaining_ == 0 && requireEnd_) endStatus_ = Finish();
  return DecodeStatus::kOk;
}

// Decodes on to the end marker with room for one byte more: a byte there, or
// no end, is a data error.
DecodeStatus LzmaChainSource::Finish() {
  uint8_t extra;
  while (!streamEnded_) {
    DecodeStatus status = Refill();
    if (status != DecodeStatus::kOk) return status;
    stream_.next_out = &extra;
    stream_.avail_out = 1;
    lzma_ret result = lzma_code(&stream_, LZMA_RUN);
    // The one spare byte was filled, so the stream holds more than its declared size.
    if (stream_.avail_out == 0) return DecodeStatus::kDataError;
    if (result == LZMA_STREAM_END) break;
    if (result != LZMA_OK) return MapLzmaResult(result);
    if (inputEnded_ && stream_.avail_in == 0) return DecodeStatus::kDataError;
  }
  streamEnded_ = true;
  return DecodeStatus::kOk;
}

DecodeStatus Lzma2WrapSource::Read(uint8_t* buffer, size_t size, size_t* produced) {
  size_t n = 0;
  while (n < size) {
    if (headerLeft_ > 0) {
      buffer[n++] = header_[3 - headerLeft_];
      headerLeft_--;
      continue;
    }
    if (chunkLeft_ > 0) {
      size_t want = size - n < chunkLeft_ ? size - n : chunkLeft_;
      size_t got = 0;
      DecodeStatus status = inner_->Read(buffer + n, want, &got);
      if (status != DecodeStatus::kOk) return status;
      // The inner source ended before the size promised in the chunk header already sent.
      if (got == 0) return DecodeStatus::kDataError;
      n += got;
      chunkLeft_ -= static_cast<uint32_t>(got);
      continue;
    }
    if (remaining_ > 0) {
      // The size field has 16 bits and stores the size less one, so a chunk holds at most 65536
      // bytes. For 70000 bytes the headers are 01 FF FF, then 02 11 6F for the remaining 4464, and
      // a single 00 follows the data.
      uint32_t piece = remaining_ < 65536 ? static_cast<uint32_t>(remaining_) : 65536;
      remaining_ -= piece;
      header_[0] = first_ ? 0x01 : 0x02;  // the first chunk resets the dictionary
      header_[1] = static_cast<uint8_t>((piece - 1) >> 8);
      header_[2] = static_cast<uint8_t>((piece - 1) & 0xFF);
      first_ = false;
      headerLeft_ = 3;
      chunkLeft_ = piece;
      continue;
    }
    if (!ended_) {
      buffer[n++] = 0x00;
      ended_ = true;
      continue;
    }
    break;
  }
  *produced = n;
  return DecodeStatus::kOk;
}
