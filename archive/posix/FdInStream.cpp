/*
 * Serves reads, seeks and size queries on one read-only descriptor, whose file position carries
 * over from call to call.
 */
#include "archive/posix/FdInStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FdInStream::FdInStream(const char* path) : fd_(open(path, O_RDONLY)) {}

FdInStream::~FdInStream() {
  if (fd_ >= 0) close(fd_);
}

bool FdInStream::Read(void* buffer, uint32_t size, uint32_t* bytesRead) {
  // May deliver fewer bytes than asked; at the end of the file it returns true with zero bytes.
  ssize_t got = read(fd_, buffer, size);
  *bytesRead = got > 0 ? static_cast<uint32_t>(got) : 0;
  return got >= 0;
}

bool FdInStream::Seek(uint64_t position) {
  return lseek(fd_, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

bool FdInStream::GetSize(uint64_t* size) {
  struct stat st;
  if (fstat(fd_, &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}
