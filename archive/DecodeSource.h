#pragma once
// The pull sources a folder's coder graph is built from. Each source knows how
// many bytes it must produce and produces exactly that many: Read returns 0 bytes
// with kOk only once all of them came out, and an input that ends early is a data
// error. A source owns the sources it reads from, so the graph frees itself from
// the top. Memory is each source's fixed buffer plus the decoders' dictionaries.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "archive/InStream.h"
#include "base/Owned.h"

enum class DecodeStatus {
  kOk,
  kUnsupported,   // the graph cannot be decoded by this reader
  kDataError,     // the data does not decode to what the header declares
  kReadError,     // the archive file could not be read
  kOutOfMemory,
};

class Source {
 public:
  virtual ~Source() {}
  virtual DecodeStatus Read(uint8_t* buffer, size_t size, size_t* produced) = 0;
  // For a source that holds its output in memory already: up to `size` of the
  // next bytes where they lie, valid until the next call on this source, with
  // the same statuses as Read (0 bytes and kOk at the end). False when the
  // source has no such output; then Read is the way.
  virtual bool Borrow(size_t size, const uint8_t** data, size_t* produced, DecodeStatus* status) {
    (void)size, (void)data, (void)produced, (void)status;
    return false;
  }
};

// Reads into buffer until it is full or the source has ended.
DecodeStatus ReadFull(Source& source, uint8_t* buffer, size_t size, size_t* produced);

// One pack stream of the file. It seeks before every read, because the pack
// streams of one folder (BCJ2's four inputs) are read interleaved.
class PackSource : public Source {
 public:
  PackSource(InStream* stream, uint64_t offset, uint64_t size)
      : stream_(stream), offset_(offset), remaining_(size) {}
  DecodeStatus Read(uint8_t* buffer, size_t size, size_t* produced) override;

 private:
  InStream* stream_;
  uint64_t offset_;
  uint64_t remaining_;
};

// The Copy method: its input, cut to the declared size.
class CopySource : public Source {
 public:
  CopySource(Owned<Source> input, uint64_t size) : input_(std::move(input)), remaining_(size) {}
  DecodeStatus Read(uint8_t* buffer, size_t size, size_t* produced) override;

 private:
  Owned<Source> input_;
  uint64_t remaining_;
};

// A byte-at-a-time view of a source with a fixed buffer, for BCJ2's inputs.
class BufferedInput {
 public:
  BufferedInput() : capacity_(0), position_(0), length_(0) {}
  BufferedInput(const BufferedInput&) = delete;
  BufferedInput& operator=(const BufferedInput&) = delete;

  // False when the buffer cannot be allocated.
  bool Init(Owned<Source> source, size_t capacity);
  // False with kOk in *status at the end of the input.
  bool NextByte(uint8_t* byte, DecodeStatus* status) {
    if (position_ < length_) {
      *byte = buffer_[position_++];
      return true;
    }
    return Refill(byte, status);
  }

 private:
  bool Refill(uint8_t* byte, DecodeStatus* status);
  Owned<Source> source_;
  Owned<uint8_t[]> buffer_;
  size_t capacity_;
  size_t position_;
  size_t length_;
};
