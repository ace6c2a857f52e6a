/*
 * Opens and removes files by UTF-8 path and supplies the sinks that end in a file. A write enters
 * through CountingSink, which hands the bytes to the subclass's Put and then advances the offset
 * and CRC. TempFile is filled that way first and read back through CopyTo afterwards. File
 * creation shares one mutex and a stop flag, which nothing here clears once it is set.
 */
#include "archive/writer/ByteSink.h"

#include <lzma.h>

#include <mutex>
#include <vector>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "base/Utf.h"
#endif

namespace archive_writer {

#ifdef _WIN32
namespace {
bool Widen(const std::string& utf8, std::wstring* out) {
  std::u16string wide;
  if (!Utf8ToUtf16Strict(utf8, &wide)) return false;
  out->assign(wide.begin(), wide.end());
  return true;
}
}  // namespace
#endif

namespace {
std::mutex gCreating;
bool gStopped = false;  // guarded by gCreating
}  // namespace

void StopCreatingFiles() {
  std::lock_guard<std::mutex> hold(gCreating);
  gStopped = true;
}

FILE* OpenFileUtf8(const std::string& path, const char* mode) {
  std::unique_lock<std::mutex> hold(gCreating, std::defer_lock);
  // The lock is held until this function returns, so StopCreatingFiles waits for an open already
  // under way. Modes with neither letter, such as "rb", skip it and still work after the stop.
  if (std::strpbrk(mode, "wa")) {
    hold.lock();
    if (gStopped) {
      errno = EINTR;
      return nullptr;
    }
  }
#ifdef _WIN32
  std::wstring wpath;
  if (!Widen(path, &wpath)) return nullptr;
  // Opened with delete sharing: a program interrupted by Ctrl-C can still
  // remove the files it holds open (they go when the process ends).
  const bool writing = std::strchr(mode, 'w') != nullptr;
  const bool update = std::strchr(mode, '+') != nullptr;
  HANDLE h = CreateFileW(wpath.c_str(), GENERIC_READ | (writing || update ? GENERIC_WRITE : 0),
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    errno = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    return nullptr;
  }
  // Ownership moves at each step: closing the descriptor also closes the handle, and fclose closes
  // both, so each failure path releases only the latest owner.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), (writing || update ? _O_RDWR : _O_RDONLY) | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  FILE* file = _fdopen(fd, mode);
  if (!file) _close(fd);
  return file;
#else
  return std::fopen(path.c_str(), mode);
#endif
}

bool RemoveFileUtf8(const std::string& path) {
#ifdef _WIN32
  std::wstring wpath;
  return Widen(path, &wpath) && _wremove(wpath.c_str()) == 0;
#else
  return std::remove(path.c_str()) == 0;
#endif
}

bool CountingSink::Write(const uint8_t* data, size_t size) {
  if (size == 0) return true;
  // The totals move only after Put succeeds. Writes of 10 and 5 bytes leave the offset at 15 and
  // the same CRC as one write of 15.
  if (!Put(data, size)) return false;
  offset_ += size;
  crc_ = lzma_crc32(data, size, crc_);
  return true;
}

bool FileSink::Put(const uint8_t* data, size_t size) {
  if (std::fwrite(data, 1, size, file_) != size) return status_->Fail("cannot write the archive file");
  return true;
}

TempFile::TempFile(const std::string& path, WriteStatus* status) : path_(path), status_(status) {
  file_ = OpenFileUtf8(path_, "w+b");
  if (!file_) status_->Fail("cannot create the scratch file " + path_);
}

TempFile::~TempFile() {
  // When the open failed there is nothing to close, and whatever stands at the path is left alone.
  if (file_) {
    std::fclose(file_);
    RemoveFileUtf8(path_);
  }
}

bool TempFile::Put(const uint8_t* data, size_t size) {
  if (std::fwrite(data, 1, size, file_) != size) return status_->Fail("cannot write the scratch file");
  return true;
}

bool TempFile::CopyTo(ByteSink* sink) {
  // An update stream needs a flush or seek between writing and reading; the flush also brings out
  // errors of writes still buffered.
  if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0)
    return status_->Fail("cannot rewind the scratch file");
  std::vector<uint8_t> buffer(1 << 16);
  uint64_t left = Size();
  while (left > 0) {
    // 150000 bytes go out as 65536, 65536 and 18928.
    size_t want = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
    if (std::fread(buffer.data(), 1, want, file_) != want) return status_->Fail("cannot read the scratch file");
    if (!sink->Write(buffer.data(), want)) return false;
    left -= want;
  }
  return sink->Finish();
}

}  // namespace archive_writer
