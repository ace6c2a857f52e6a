#pragma once
// FileHandle: the one owner of an open Windows file handle, with the reads,
// writes, seeks and size changes the program performs on opened files. Every
// ReadFile and WriteFile call moves at most MaxTransferPerCall bytes; the
// *All forms loop over chunks. Failures return false with the reason in the
// thread's last-error code. Move-only: one owner at a time.
#include <windows.h>
#include <cstdint>
#include "base/Char.h"

// Bounds the byte count of every ReadFile and WriteFile call of the program.
const uint32_t MaxTransferPerCall = 0x400000;  // 4 MiB

class FileHandle {
 public:
  FileHandle() : handle_(INVALID_HANDLE_VALUE) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }

  // Both open with FILE_SHARE_READ only: others may read, not write or delete.
  // An open handle is closed first; a failed open leaves the object closed.
  bool OpenForRead(const WChar* path);   // OPEN_EXISTING
  bool OpenForWrite(const WChar* path);  // CREATE_ALWAYS: an existing file is cut to 0
  // CREATE_NEW: fails (ERROR_FILE_EXISTS and the like) when anything stands at
  // the path, so a caller that expects an empty place learns otherwise for free.
  bool OpenNewForWrite(const WChar* path);
  // Closing a closed FileHandle succeeds without a system call; a failed
  // CloseHandle keeps the handle.
  bool Close();

  // One system call for min(count, MaxTransferPerCall) bytes.
  bool ReadChunk(void* buffer, uint32_t count, uint32_t& bytesRead);
  // Loops until count bytes arrived or the end of the file (a 0-byte read);
  // total is correct after a failure too.
  bool ReadAll(void* buffer, uint32_t count, uint32_t& total);
  bool WriteChunk(const void* data, uint32_t count, uint32_t& bytesWritten);
  bool WriteAll(const void* data, uint32_t count, uint32_t& total);

  // origin: FILE_BEGIN, FILE_CURRENT or FILE_END.
  bool SeekTo(int64_t offset, uint32_t origin, uint64_t& newPosition);
  bool SeekFromStart(uint64_t offset, uint64_t& newPosition);
  bool QuerySize(uint64_t& size);
  // The file becomes length bytes long; the file pointer is left at length.
  bool ResizeTo(uint64_t length);
  // Changes only the last write time.
  bool SetModifiedTime(const FILETIME& time);
  // The last write time and the attribute bits in one call on the handle
  // (SetFileInformationByHandle, FileBasicInfo). The bits go as SetFileAttributesW
  // passes them on (with FILE_ATTRIBUTE_NORMAL added, as 0 would mean "leave
  // them"), so the file ends as if both had been set one after the other.
  bool SetModifiedTimeAndAttributes(const FILETIME& time, uint32_t attributes);

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE UnsafeGet() const { return handle_; }

 private:
  bool OpenWith(const WChar* path, DWORD access, DWORD disposition);
  HANDLE handle_;
};

// The ReadFile and WriteFile entry points FileHandle calls. Tests swap in counting
// wrappers to check how large transfers are split; production never changes them.
typedef BOOL(WINAPI* ReadFileCall)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
typedef BOOL(WINAPI* WriteFileCall)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
struct FileTransferCalls {
  ReadFileCall readFile;
  WriteFileCall writeFile;
};
// Returns the calls in use before; a null member restores the system's call.
FileTransferCalls ReplaceFileTransferCallsForTest(FileTransferCalls calls);
