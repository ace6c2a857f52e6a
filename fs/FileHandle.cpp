/*
 * Wraps the Win32 calls on one owned file handle and turns their results into bool plus out
 * values. The open forms share OpenWith, and the whole-buffer transfers loop over the chunk calls,
 * which go through a replaceable pair of function pointers. Sizes and positions are 64-bit here
 * and are split into or joined from the two 32-bit halves the system calls use.
 */
#include "fs/FileHandle.h"

namespace {
FileTransferCalls g_calls = {::ReadFile, ::WriteFile};

DWORD BoundedCount(uint32_t count) { return count <= MaxTransferPerCall ? count : MaxTransferPerCall; }
}  // namespace

// The returned pair can be passed back in to restore the earlier state. The pair is shared by all
// FileHandle objects.
FileTransferCalls ReplaceFileTransferCallsForTest(FileTransferCalls calls) {
  FileTransferCalls previous = g_calls;
  g_calls.readFile = calls.readFile ? calls.readFile : ::ReadFile;
  g_calls.writeFile = calls.writeFile ? calls.writeFile : ::WriteFile;
  return previous;
}

bool FileHandle::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return true;
  if (!CloseHandle(handle_)) return false;
  handle_ = INVALID_HANDLE_VALUE;
  return true;
}

bool FileHandle::OpenWith(const WChar* path, DWORD access, DWORD disposition) {
  // If the old handle cannot be closed, nothing is opened, since overwriting handle_ would lose
  // it.
  if (!Close()) return false;
  // Share reading only: others may read our file but neither write nor delete it.
  handle_ = CreateFileW(path, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  return handle_ != INVALID_HANDLE_VALUE;
}

bool FileHandle::OpenForRead(const WChar* path) { return OpenWith(path, GENERIC_READ, OPEN_EXISTING); }

bool FileHandle::OpenForWrite(const WChar* path) { return OpenWith(path, GENERIC_WRITE, CREATE_ALWAYS); }

bool FileHandle::OpenNewForWrite(const WChar* path) { return OpenWith(path, GENERIC_WRITE, CREATE_NEW); }

bool FileHandle::ReadChunk(void* buffer, uint32_t count, uint32_t& bytesRead) {
  DWORD moved = 0;
  BOOL ok = g_calls.readFile(handle_, buffer, BoundedCount(count), &moved, nullptr);
  // Set on failure too, so the loops can add it to their total before they test the result.
  bytesRead = moved;
  return ok != FALSE;
}

bool FileHandle::WriteChunk(const void* data, uint32_t count, uint32_t& bytesWritten) {
  DWORD moved = 0;
  BOOL ok = g_calls.writeFile(handle_, data, BoundedCount(count), &moved, nullptr);
  bytesWritten = moved;
  return ok != FALSE;
}

bool FileHandle::ReadAll(void* buffer, uint32_t count, uint32_t& total) {
  total = 0;
  uint8_t* position = static_cast<uint8_t*>(buffer);
  uint32_t remaining = count;
  for (;;) {
    uint32_t n = 0;
    // The whole remainder is offered and the chunk call caps it: 10 MiB goes as 4, 4 and 2 MiB
    // when each call moves all it was asked for.
    bool ok = ReadChunk(position, remaining, n);
    total += n;
    if (!ok) return false;
    if (n == 0) return true;  // end of file before count bytes
    remaining -= n;
    position += n;
    // Tested after the call, so a count of 0 still makes one system call.
    if (remaining == 0) return true;
  }
}

bool FileHandle::WriteAll(const void* data, uint32_t count, uint32_t& total) {
  total = 0;
  const uint8_t* position = static_cast<const uint8_t*>(data);
  uint32_t remaining = count;
  for (;;) {
    uint32_t n = 0;
    bool ok = WriteChunk(position, remaining, n);
    total += n;
    if (!ok) return false;
    if (n == 0) return true;  // the system took nothing more; total tells the caller
    remaining -= n;
    position += n;
    if (remaining == 0) return true;
  }
}

bool FileHandle::SeekTo(int64_t offset, uint32_t origin, uint64_t& newPosition) {
  // The high half carries the sign: an offset of -1 gives high -1 and low 0xFFFFFFFF, which
  // together are -1 again.
  LONG high = static_cast<LONG>(static_cast<uint64_t>(offset) >> 32);
  // A low part of all ones is a valid position too; only a non-zero last-error
  // code marks a failure, so clear it first.
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(handle_, static_cast<LONG>(offset & 0xFFFFFFFF), &high, origin);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  // high now holds the upper half of the new position. The cast through DWORD keeps it from being
  // sign-extended when widened. newPosition is written on success only.
  newPosition = (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low;
  return true;
}

bool FileHandle::SeekFromStart(uint64_t offset, uint64_t& newPosition) {
  return SeekTo(static_cast<int64_t>(offset), FILE_BEGIN, newPosition);
}

bool FileHandle::QuerySize(uint64_t& size) {
  DWORD high = 0;
  SetLastError(NO_ERROR);
  DWORD low = GetFileSize(handle_, &high);
  // A file of 0xFFFFFFFF bytes returns the same low half as a failure, so the error code decides.
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  size = (static_cast<uint64_t>(high) << 32) | low;
  return true;
}

bool FileHandle::ResizeTo(uint64_t length) {
  uint64_t position = 0;
  // SetEndOfFile cuts or extends the file at the file pointer, so the pointer has to be moved
  // first. A caller that needs its old position must save and restore it.
  if (!SeekFromStart(length, position)) return false;
  if (position != length) return false;
  return SetEndOfFile(handle_) != FALSE;
}

bool FileHandle::SetModifiedTime(const FILETIME& time) {
  return SetFileTime(handle_, nullptr, nullptr, &time) != FALSE;
}

bool FileHandle::SetModifiedTimeAndAttributes(const FILETIME& time, uint32_t attributes) {
  FILE_BASIC_INFO info = {};
  // Zero times stay unchanged, as the null times of SetFileTime do.
  info.LastWriteTime.LowPart = time.dwLowDateTime;
  info.LastWriteTime.HighPart = static_cast<LONG>(time.dwHighDateTime);
  // FILE_ATTRIBUTE_NORMAL keeps the field non-zero when attributes is 0.
  info.FileAttributes = attributes | FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle_, FileBasicInfo, &info, sizeof(info)) != FALSE;
}
