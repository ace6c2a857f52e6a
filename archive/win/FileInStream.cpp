/*
 * Passes the reader's file calls on to a FileHandle and records the system's error code when one
 * fails.
 */
#include "archive/win/FileInStream.h"

bool FileInStream::Failed() {
  // Read at once, before another system call can replace the code. The constant false lets callers
  // end with "|| Failed()".
  lastError_ = GetLastError();
  return false;
}

bool FileInStream::Open(const WChar* path) {
  lastError_ = 0;
  return file_.OpenForRead(path) || Failed();
}

bool FileInStream::Read(void* buffer, uint32_t size, uint32_t* bytesRead) {
  uint32_t got = 0;
  if (!file_.ReadChunk(buffer, size, got)) return Failed();
  *bytesRead = got;
  return true;
}

bool FileInStream::Seek(uint64_t position) {
  uint64_t reached = 0;
  if (!file_.SeekFromStart(position, reached)) return Failed();
  return reached == position;
}

bool FileInStream::GetSize(uint64_t* size) {
  return file_.QuerySize(*size) || Failed();
}
