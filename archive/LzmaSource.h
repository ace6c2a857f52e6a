#pragma once
// Sources backed by liblzma's raw decoder: LZMA, LZMA2, and Delta and branch
// filters stacked over them (up to liblzma's four filters), plus the wrapper that
// lets those filters run over data liblzma did not decode (Copy, BCJ2, a pack
// stream) by presenting it as uncompressed LZMA2 chunks.
#include <lzma.h>

#include <utility>

#include "archive/DecodeSource.h"

class LzmaChainSource : public Source {
 public:
  // outSize: the top filter's declared output.
  LzmaChainSource(Owned<Source> input, uint64_t outSize);
  ~LzmaChainSource() override;
  // chain in liblzma's order (top filter first, compressor last, terminated);
  // the decoder's memory comes from `allocator` (null: malloc).
  DecodeStatus Init(const lzma_filter* chain, const lzma_allocator* allocator);
  DecodeStatus Read(uint8_t* buffer, size_t size, size_t* produced) override;
  // Once all of its output came out, the stream must also end there (its input
  // holds an end marker), as it must when the stream goes on in another unit's
  // decoder; a failure shows as the status of the read after the last bytes.
  void RequireEnd() { requireEnd_ = true; }

 private:
  DecodeStatus Refill();
  DecodeStatus Finish();
  static const size_t kInputBufferSize = 1 << 16;
  Owned<Source> input_;
  Owned<uint8_t[]> inputBuffer_;
  lzma_stream stream_;
  bool started_;
  bool inputEnded_;
  bool requireEnd_;
  bool streamEnded_;
  DecodeStatus endStatus_;
  uint64_t remaining_;
};

// The inner source's bytes as an LZMA2 stream of uncompressed chunks ending in
// the end-of-stream byte, so that a filter chain over LZMA2 reproduces them and
// flushes its last bytes at the end.
class Lzma2WrapSource : public Source {
 public:
  Lzma2WrapSource(Owned<Source> inner, uint64_t innerSize)
      : inner_(std::move(inner)), remaining_(innerSize), chunkLeft_(0), headerLeft_(0), first_(true), ended_(false) {}
  DecodeStatus Read(uint8_t* buffer, size_t size, size_t* produced) override;

 private:
  Owned<Source> inner_;
  uint64_t remaining_;
  uint32_t chunkLeft_;
  uint32_t headerLeft_;
  uint8_t header_[3];
  bool first_;
  bool ended_;
};

DecodeStatus MapLzmaResult(lzma_ret result);
