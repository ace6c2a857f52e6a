#pragma once
// A liblzma raw encoder or decoder as a stage of the folder pipeline.
#include <lzma.h>

#include <memory>
#include <vector>

#include "archive/writer/ByteSink.h"

namespace archive_writer {

class LzmaStage : public ByteSink {
 public:
  enum class Direction { Encode, Decode };
  // chain: liblzma filters in encoding order, terminated by LZMA_VLI_UNKNOWN.
  // The options the chain points to are only needed until this returns.
  static std::unique_ptr<LzmaStage> Create(Direction direction, const lzma_filter* chain, ByteSink* next,
                                           WriteStatus* status);
  ~LzmaStage() override;
  LzmaStage(const LzmaStage&) = delete;
  LzmaStage& operator=(const LzmaStage&) = delete;

  bool Write(const uint8_t* data, size_t size) override;
  bool Finish() override;

 private:
  LzmaStage(ByteSink* next, WriteStatus* status);
  bool Run(lzma_action action);

  lzma_stream stream_ = LZMA_STREAM_INIT;
  ByteSink* next_;
  WriteStatus* status_;
  std::vector<uint8_t> out_;
};

}  // namespace archive_writer
