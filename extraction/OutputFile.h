#pragma once
// The stream the archive library writes one extracted file into: a FileHandle
// with write, seek and set-size, counted in the COM manner. The item writer keeps
// one reference and the library another; the file is closed when the item writer
// closes it or, at the latest, when the last reference goes.
//
// The library sets a file's size before its first byte so that a large file gets
// its space in long runs. A file that then arrives whole in its first write
// needs no such step: on a fresh file the size is only noted, and set (as it
// would have been at once) before a first write that does not reach it, before
// a seek, or when the file is closed or dropped before any write.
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
  // Creates the file only where nothing stands yet; false with the last-error
  // code otherwise.
  bool CreateNew(const WChar* path);
  bool SetModifiedTime(const FILETIME& time);
  // Both in one call on the handle; see FileHandle.
  bool SetModifiedTimeAndAttributes(const FILETIME& time, uint32_t attributes);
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
  virtual ~OutputFile() { ApplyNotedSize(); }  // through Release only

  // The file's length becomes size; the file pointer stays where it was.
  HRESULT ResizeKeepingPosition(uint64_t size);
  HRESULT ApplyNotedSize();

  LONG referenceCount = 0;
  FileHandle file;
  uint64_t bytesWritten = 0;
  // Just created: empty, the pointer at 0, nothing written or moved yet.
  bool fresh = false;
  bool sizeNoted = false;
  uint64_t notedSize = 0;
};

// HRESULT_FROM_WIN32 of the thread's last-error code, or E_FAIL when it is 0.
HRESULT LastErrorHresult();
