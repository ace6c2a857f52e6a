/*
 * Wraps Win32 event and thread handles, turning each call's outcome into a result code through
 * LastErrorResult and keeping a null handle_ for "nothing open".
 */
#include "base/Sync.h"

#include <process.h>

uint32_t LastErrorResult() {
  DWORD code = GetLastError();
  // A failure that left no error code must not read as success.
  return code != 0 ? code : 1;
}

uint32_t EventHandle::Create(bool manualReset) {
  Close();
  handle_ = CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr);
  return handle_ ? 0 : LastErrorResult();
}

uint32_t EventHandle::Set() { return SetEvent(handle_) ? 0 : LastErrorResult(); }
uint32_t EventHandle::Reset() { return ResetEvent(handle_) ? 0 : LastErrorResult(); }

uint32_t EventHandle::Wait() {
  return WaitForSingleObject(handle_, INFINITE) == WAIT_OBJECT_0 ? 0 : LastErrorResult();
}

uint32_t EventHandle::Close() {
  if (!handle_) return 0;
  // On failure handle_ is kept, so the object still counts as holding it.
  if (!CloseHandle(handle_)) return LastErrorResult();
  handle_ = nullptr;
  return 0;
}

uint32_t ThreadHandle::Start(Entry entry, void* argument) {
  // Closing an earlier thread's handle does not stop that thread.
  Close();
  unsigned threadId;
  uintptr_t h = _beginthreadex(nullptr, 0, entry, argument, 0, &threadId);
  handle_ = reinterpret_cast<HANDLE>(h);
  return handle_ ? 0 : LastErrorResult();
}

uint32_t ThreadHandle::Wait() {
  return WaitForSingleObject(handle_, INFINITE) == WAIT_OBJECT_0 ? 0 : LastErrorResult();
}

uint32_t ThreadHandle::Close() {
  if (!handle_) return 0;
  if (!CloseHandle(handle_)) return LastErrorResult();
  handle_ = nullptr;
  return 0;
}
