#pragma once
// The opened 7z archive behind IArchiveHandler: the portable reader over the
// archive file, with item properties as PROPVARIANTs and extract-all driving an
// IExtractCallback. It keeps the registry it was opened with, so that only the
// decoders the registry loaded are used.
#include "archive/ArchiveApi.h"
#include "archive/ArchiveReader.h"
#include "archive/win/FileInStream.h"

class ArchiveHandler : public IArchiveHandler {
 public:
  // Reference count 1 for the creator.
  explicit ArchiveHandler(CodecRegistry* registry);

  // Opens the file at path (already looked up by the caller). Results as
  // ArchiveLink::Open describes.
  HRESULT Open(const WChar* path, IOpenProgress* progress);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetItemCount(uint32_t* count) override;
  HRESULT STDMETHODCALLTYPE GetItemProperty(uint32_t index, PROPID id, PROPVARIANT* value) override;
  HRESULT STDMETHODCALLTYPE ExtractItems(const uint32_t* indices, uint32_t count, int32_t testMode,
                                         IExtractCallback* callback) override;
  HRESULT STDMETHODCALLTYPE Close() override;

 private:
  virtual ~ArchiveHandler();
  static bool IsRegistered(void* context, uint64_t methodId);

  LONG references_;
  CodecRegistry* registry_;
  FileInStream file_;
  ArchiveReader reader_;
};
