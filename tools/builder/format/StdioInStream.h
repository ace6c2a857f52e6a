#pragma once
// The stub's reader input (archive/InStream.h) over a stdio file, so that the
// builder reads an installer with the stub's own archive reader and block scan.
// The caller keeps the file open while the stream is used and closes it.
#include <cstdio>

#include "archive/InStream.h"

namespace builder {

class StdioInStream : public InStream {
 public:
  explicit StdioInStream(FILE* file) : file_(file) {}
  StdioInStream(const StdioInStream&) = delete;
  StdioInStream& operator=(const StdioInStream&) = delete;
  bool Read(void* buffer, uint32_t size, uint32_t* bytesRead) override;
  bool Seek(uint64_t position) override;
  bool GetSize(uint64_t* size) override;

 private:
  FILE* file_;
};

}  // namespace builder
