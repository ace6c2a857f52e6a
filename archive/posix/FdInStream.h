#pragma once
// The reader's input over a POSIX file, for the native programs (benchmarks, the
// scale extractor). Unbuffered reads and seeks on a descriptor: the shape of the
// stub's own input stream (ReadFile and SetFilePointerEx on a handle), so a
// native measurement makes the calls the stub makes.
#include "archive/InStream.h"

class FdInStream : public InStream {
 public:
  explicit FdInStream(const char* path);
  ~FdInStream() override;
  FdInStream(const FdInStream&) = delete;
  FdInStream& operator=(const FdInStream&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  bool Read(void* buffer, uint32_t size, uint32_t* bytesRead) override;
  bool Seek(uint64_t position) override;
  bool GetSize(uint64_t* size) override;

 private:
  int fd_;
};
