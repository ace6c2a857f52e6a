/*
 * Looks a path up, opens it through a new ArchiveHandler and holds that handler's one creator
 * reference until Close. A handler is stored only after its open succeeded, so LastHandler gives
 * null after a failed open.
 */
#include <new>

#include "archive/ArchiveApi.h"
#include "archive/win/ArchiveHandler.h"
#include "fs/LookUpPath.h"
#include "fs/PathText.h"

struct ArchiveLink::Impl {
  ArchiveHandler* handler = nullptr;
};

ArchiveLink::ArchiveLink() : impl_(new Impl) {}

ArchiveLink::~ArchiveLink() {
  Close();
  delete impl_;
}

IArchiveHandler* ArchiveLink::LastHandler() const { return impl_->handler; }

void ArchiveLink::Close() {
  if (!impl_->handler) return;
  impl_->handler->Close();
  impl_->handler->Release();
  impl_->handler = nullptr;
}

HRESULT ArchiveLink::Open(CodecRegistry* registry, const wchar_t* path, IOpenProgress* progress) {
  // Comes before the argument check, so even a call with null arguments drops the archive opened
  // earlier.
  Close();
  if (!registry || !path) return E_INVALIDARG;
  // With no format loaded nothing can recognise the file.
  if (registry->FormatCount() == 0) return S_FALSE;
  WideString folder, name;
  SplitAbsolutePath(path, folder, name);
  WideString full = folder;
  full += name;
  PathInfo info;
  if (!LookUpPath(full, info)) {
    DWORD code = GetLastError();
    return code ? static_cast<HRESULT>(code) : E_FAIL;
  }
  ArchiveHandler* handler = new (std::nothrow) ArchiveHandler(registry);
  if (!handler) return E_OUTOFMEMORY;
  HRESULT result = handler->Open(full, progress);
  if (result != S_OK) {
    // Gives up the creator's reference; Release deletes the handler once none is left.
    handler->Release();
    return result;
  }
  impl_->handler = handler;
  return S_OK;
}
