/*
 * Adapts a stdio file to the archive reader's input with 64-bit positions on both platforms; a
 * short read at end of file succeeds with a smaller count.
 */
#include "tools/builder/format/StdioInStream.h"

namespace builder {

bool StdioInStream::Read(void* buffer, uint32_t size, uint32_t* bytesRead) {
  size_t n = fread(buffer, 1, size, file_);
  *bytesRead = uint32_t(n);
  return n == size || !ferror(file_);
}

bool StdioInStream::Seek(uint64_t position) {
#ifdef _WIN32
  return _fseeki64(file_, int64_t(position), SEEK_SET) == 0;
#else
  return fseeko(file_, off_t(position), SEEK_SET) == 0;
#endif
}

bool StdioInStream::GetSize(uint64_t* size) {
#ifdef _WIN32
  // Measuring leaves the position at the end, so Seek before the next Read.
  if (_fseeki64(file_, 0, SEEK_END) != 0) return false;
  int64_t end = _ftelli64(file_);
#else
  if (fseeko(file_, 0, SEEK_END) != 0) return false;
  int64_t end = ftello(file_);
#endif
  if (end < 0) return false;
  *size = uint64_t(end);
  return true;
}

}  // namespace builder
