#include "extraction/OutputFile.h"

HRESULT LastErrorHresult() {
  DWORD code = GetLastError();
  return code != 0 ? HRESULT_FROM_WIN32(code) : E_FAIL;
}

bool OutputFile::Create(const WChar* path) {
  bytesWritten = 0;
  sizeNoted = false;
  fresh = file.OpenForWrite(path);
  return fresh;
}

bool OutputFile::CreateNew(const WChar* path) {
  bytesWritten = 0;
  sizeNoted = false;
  fresh = file.OpenNewForWrite(path);
  return fresh;
}

// The size goes first in both: a later size change would move the time again.
bool OutputFile::SetModifiedTime(const FILETIME& time) {
  ApplyNotedSize();
  return file.SetModifiedTime(time);
}

bool OutputFile::SetModifiedTimeAndAttributes(const FILETIME& time, uint32_t attributes) {
  ApplyNotedSize();
  return file.SetModifiedTimeAndAttributes(time, attributes);
}

HRESULT OutputFile::Close() {
  // Closing before the data came (a failed item) leaves the file as long as
  // the library asked, as it would have been had the size been set at once.
  ApplyNotedSize();
  return file.Close() ? S_OK : LastErrorHresult();
}

HRESULT OutputFile::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IArchiveOutStream)) {
    *object = static_cast<IArchiveOutStream*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG OutputFile::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&referenceCount)); }

ULONG OutputFile::Release() {
  LONG count = InterlockedDecrement(&referenceCount);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT OutputFile::Write(const void* data, uint32_t size, uint32_t* written) {
  if (sizeNoted) {
    // A first write that reaches the noted size makes the file that long by
    // itself; a shorter one gets the space first, as before any write.
    if (size >= notedSize) {
      sizeNoted = false;
    } else {
      HRESULT result = ApplyNotedSize();
      if (result != S_OK) return result;
    }
  }
  fresh = false;
  uint32_t total = 0;
  bool ok = file.WriteAll(data, size, total);
  bytesWritten += total;
  if (written) *written = total;
  if (!ok) return LastErrorHresult();
  // A caller that does not ask how much was written cannot notice a short write,
  // so that case must not pass as success: the file would silently lose data.
  if (!written && total != size) return E_FAIL;
  return S_OK;
}

HRESULT OutputFile::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
  if (origin > 2) return STG_E_INVALIDFUNCTION;
  HRESULT noted = ApplyNotedSize();
  if (noted != S_OK) return noted;
  fresh = false;
  uint64_t position = 0;
  if (!file.SeekTo(offset, origin, position)) return LastErrorHresult();
  if (newPosition) *newPosition = position;
  return S_OK;
}

HRESULT OutputFile::SetSize(uint64_t size) {
  if (fresh && file.IsOpen()) {
    // An empty new file asked to stay empty is already what was asked.
    sizeNoted = size != 0;
    notedSize = size;
    return S_OK;
  }
  HRESULT noted = ApplyNotedSize();
  if (noted != S_OK) return noted;
  return ResizeKeepingPosition(size);
}

HRESULT OutputFile::ApplyNotedSize() {
  if (!sizeNoted) return S_OK;
  sizeNoted = false;
  fresh = false;
  return ResizeKeepingPosition(notedSize);
}

HRESULT OutputFile::ResizeKeepingPosition(uint64_t size) {
  uint64_t current = 0;
  if (!file.SeekTo(0, FILE_CURRENT, current)) return E_FAIL;
  if (!file.ResizeTo(size)) return E_FAIL;
  uint64_t back = 0;
  if (!file.SeekFromStart(current, back)) return E_FAIL;
  return S_OK;
}
