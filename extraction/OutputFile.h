#pragma once
// The stream the archive library writes one extracted file into: a FileHandle
// with write, seek and set-size, counted in the COM manner. The item writer keeps
// one reference and the library another; the file is closed when the item writer
// closes it or, at the latest, when the last reference goes.
#include <windows.h>
#include <cstdint>
#include "archive/ArchiveApi.h"
#include "fs/FileHandle.h"

class OutputFile : public IArchiveOutStream {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the file anew (replacing one at the path); false with the
  // last-error code on failure.
  bool Create(const WChar* path);
  bool SetModifiedTime(const FILETIME& time);
  // S_OK, or an HRESULT built from the system's last error (E_FAIL when 0).
  HRESULT Close();
  uint64_t BytesWritten() const { return bytesWritten; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Write(const void* data, uint32_t size, uint32_t* written) override;
  HRESULT STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(uint64_t size) override;

 private:
  virtual ~OutputFile() = default;  // through Release only

  LONG referenceCount = 0;
  FileHandle file;
  uint64_t bytesWritten = 0;
};

// HRESULT_FROM_WIN32 of the thread's last-error code, or E_FAIL when it is 0.
HRESULT LastErrorHresult();
