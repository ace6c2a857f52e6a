#pragma once
// The stream the archive library writes a file item into when the item's file
// is the writer pool's: each call is handed on to the pool (queued for the
// item's writer, or done at once without writers), and a failure the pool
// knows of stops the library at its next call.
#include <windows.h>
#include <cstdint>
#include "archive/ArchiveApi.h"
#include "extraction/WriterPool.h"

class PooledStream : public IArchiveOutStream {
 public:
  PooledStream(WriterPool& pool, PoolJob* job) : pool_(pool), job_(job) {}
  PooledStream(const PooledStream&) = delete;
  PooledStream& operator=(const PooledStream&) = delete;

  // Ends the item (finished: stamp and close it; else close it as it stands);
  // later calls on the stream fail.
  HRESULT End(bool finished, bool withAttributes);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Write(const void* data, uint32_t size, uint32_t* written) override;
  HRESULT STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(uint64_t size) override;

 private:
  virtual ~PooledStream() { End(false, false); }  // through Release only

  LONG referenceCount_ = 0;
  WriterPool& pool_;
  PoolJob* job_;
  // Where the library stands in the file, known without asking the writer:
  // the file is new, so its length is what was written or set.
  uint64_t position_ = 0;
  uint64_t length_ = 0;
};
