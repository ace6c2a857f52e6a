/*
 * Turns each library call into a pool operation on one job and tracks position and length itself,
 * since a queued operation returns before the file has changed. Once End has given up the job,
 * writes, seeks and size changes return E_FAIL.
 */
#include "extraction/PooledStream.h"

HRESULT PooledStream::End(bool finished, bool withAttributes) {
  if (!job_) return S_OK;
  PoolJob* job = job_;
  // Cleared first because the pool frees the job, at once or on a writer's thread; a second End,
  // such as the destructor's, then does nothing.
  job_ = nullptr;
  return pool_.End(job, finished, withAttributes);
}

HRESULT PooledStream::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IArchiveOutStream)) {
    *object = static_cast<IArchiveOutStream*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG PooledStream::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&referenceCount_)); }

ULONG PooledStream::Release() {
  LONG count = InterlockedDecrement(&referenceCount_);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT PooledStream::Write(const void* data, uint32_t size, uint32_t* written) {
  if (written) *written = 0;
  if (!job_) return E_FAIL;
  HRESULT result = pool_.Write(job_, data, size);
  if (result != S_OK) return result;
  position_ += size;
  if (position_ > length_) length_ = position_;
  if (written) *written = size;
  return S_OK;
}

HRESULT PooledStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
  if (origin > 2) return STG_E_INVALIDFUNCTION;
  if (!job_) return E_FAIL;
  uint64_t base = origin == 0 ? 0 : origin == 1 ? position_ : length_;
  // A queued seek would fail only later, on the writer: from position 10 with origin 1, -11 is
  // refused here and -10 lands on 0.
  if (offset < 0 && static_cast<uint64_t>(-offset) > base) return HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK);
  HRESULT result = pool_.Seek(job_, offset, origin);
  if (result != S_OK) return result;
  position_ = base + static_cast<uint64_t>(offset);
  if (newPosition) *newPosition = position_;
  return S_OK;
}

HRESULT PooledStream::SetSize(uint64_t size) {
  if (!job_) return E_FAIL;
  HRESULT result = pool_.SetSize(job_, size);
  // The position stays put, even beyond a shortened length.
  if (result == S_OK) length_ = size;
  return result;
}
