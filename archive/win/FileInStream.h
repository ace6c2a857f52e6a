#pragma once
// The reader's input over a FileHandle: the archive file stays open through this
// stream from the open until the handler is closed. A failed call keeps the
// system's error code for the caller's result.
#include "archive/InStream.h"
#include "fs/FileHandle.h"

class FileInStream : public InStream {
 public:
  FileInStream() : lastError_(0) {}
  bool Open(const WChar* path);
  bool Close() { return file_.Close(); }
  bool Read(void* buffer, uint32_t size, uint32_t* bytesRead) override;
  bool Seek(uint64_t position) override;
  bool GetSize(uint64_t* size) override;
  // The system's code of the last failure (0 when it gave none).
  uint32_t LastError() const { return lastError_; }

 private:
  bool Failed();
  FileHandle file_;
  uint32_t lastError_;
};
