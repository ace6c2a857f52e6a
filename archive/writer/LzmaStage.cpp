/*
 * Drives a liblzma raw coder in either direction and passes its output to the next stage. Write
 * feeds input and drains the coder until that input is consumed, so the caller's buffer is not
 * needed afterwards; Finish flushes what the coder still holds and only then finishes the next
 * stage.
 */
#include "archive/writer/LzmaStage.h"

#include <string>

namespace archive_writer {

LzmaStage::LzmaStage(ByteSink* next, WriteStatus* status) : next_(next), status_(status), out_(1 << 16) {}

// This also runs when Create fails after construction; LZMA_STREAM_INIT makes lzma_end valid on a
// stream that was never set up.
LzmaStage::~LzmaStage() { lzma_end(&stream_); }

std::unique_ptr<LzmaStage> LzmaStage::Create(Direction direction, const lzma_filter* chain, ByteSink* next,
                                             WriteStatus* status) {
  std::unique_ptr<LzmaStage> stage(new LzmaStage(next, status));
  lzma_ret ret = direction == Direction::Encode ? lzma_raw_encoder(&stage->stream_, chain)
                                                : lzma_raw_decoder(&stage->stream_, chain);
  if (ret != LZMA_OK) {
    status->Fail("liblzma cannot set up the filter chain (code " + std::to_string(ret) + ")");
    return nullptr;
  }
  return stage;
}

bool LzmaStage::Run(lzma_action action) {
  for (;;) {
    stream_.next_out = out_.data();
    stream_.avail_out = out_.size();
    lzma_ret ret = lzma_code(&stream_, action);
    size_t produced = out_.size() - stream_.avail_out;
    // Output is passed on before ret is examined, because the final bytes can arrive together with
    // LZMA_STREAM_END.
    if (produced > 0 && !next_->Write(out_.data(), produced)) return false;
    if (ret == LZMA_STREAM_END) return true;
    if (ret != LZMA_OK) return status_->Fail("liblzma failed while coding (code " + std::to_string(ret) + ")");
    // LZMA_RUN is done once the input is taken and the output buffer was not filled.
    if (action == LZMA_RUN && stream_.avail_in == 0 && stream_.avail_out != 0) return true;
  }
}

bool LzmaStage::Write(const uint8_t* data, size_t size) {
  // Repeated calls without input or progress would make liblzma return LZMA_BUF_ERROR.
  if (size == 0) return true;
  stream_.next_in = data;
  stream_.avail_in = size;
  return Run(LZMA_RUN);
}

bool LzmaStage::Finish() {
  stream_.next_in = nullptr;
  stream_.avail_in = 0;
  // A raw decoder of a complete LZMA2 stream has already ended; LZMA_FINISH then
  // still reports LZMA_STREAM_END.
  if (!Run(LZMA_FINISH)) return false;
  return next_->Finish();
}

}  // namespace archive_writer
