#pragma once
// The item writer: the archive library's extraction callback and open-progress
// receiver. For each item it turns the item's path into a path below the output
// folder, creates the folders on the way, replaces what stands at that path,
// hands the library an OutputFile and, when the item ends, stamps the file's time
// and applies its attributes. It feeds the progress record the dialog shows and
// honours the dialog's pause and abort. Counted in the COM manner: built with
// count 0, destroyed by the last Release.
#include <windows.h>
#include <cstdint>
#include "archive/ArchiveApi.h"
#include "base/Strings.h"
#include "extraction/ComRef.h"
#include "extraction/MadeFolders.h"
#include "extraction/OutputFile.h"
#include "ui/ProgressDialog.h"

class ItemWriter : public IExtractCallback, public IOpenProgress {
 public:
  ItemWriter() = default;
  ItemWriter(const ItemWriter&) = delete;
  ItemWriter& operator=(const ItemWriter&) = delete;

  // Once, after the archive is open and before extract-all. Clears the error
  // text and the corrupt flag.
  void Setup(IArchiveHandler* handler, const WideString& outputFolder, const WideString& defaultName,
             const FILETIME& defaultModified, uint32_t defaultAttributes);

  ExtractProgressDialog& ProgressDialog() { return progressDialog; }
  const WideString& ErrorText() const { return errorText; }
  bool Corrupt() const { return corrupt; }

  // IUnknown: answers only for IUnknown itself, so the library finds no
  // password or other optional interface here.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IExtractCallback.
  HRESULT STDMETHODCALLTYPE ReportTotal(uint64_t total) override;
  HRESULT STDMETHODCALLTYPE ReportCompleted(const uint64_t* completed) override;
  HRESULT STDMETHODCALLTYPE OpenItemStream(uint32_t index, IArchiveOutStream** stream, int32_t askMode) override;
  HRESULT STDMETHODCALLTYPE PrepareItem(int32_t askMode) override;
  HRESULT STDMETHODCALLTYPE FinishItem(int32_t itemResult) override;

  // IOpenProgress: the break checks honour pause and abort during the open.
  HRESULT STDMETHODCALLTYPE OpenCheckBreak() override;
  HRESULT STDMETHODCALLTYPE OpenSetTotal(const uint64_t* files, const uint64_t* bytes) override;
  HRESULT STDMETHODCALLTYPE OpenSetCompleted(const uint64_t* files, const uint64_t* bytes) override;
  HRESULT STDMETHODCALLTYPE OpenSetVolume(const uint64_t* volumes, const uint64_t* bytes) override;

  HRESULT CheckContinue() { return progressDialog.Progress().CheckContinue(); }

 private:
  virtual ~ItemWriter() = default;  // through Release only

  // MakeFolder once per folder path in this run.
  void MakeFolderOnce(const WideString& path);
  // Creates the current file item's output file at path, replacing whatever
  // stands there; sets the error text and returns E_FAIL when it cannot.
  HRESULT CreateOutputFile(OutputFile& file, const WideString& path);

  LONG referenceCount = 0;
  ComRef<IArchiveHandler> archiveHandler;
  WideString outputFolder;
  WideString outputPath;
  bool extractMode = false;
  FILETIME modified = {0, 0};
  bool isFolder = false;
  uint32_t attributes = 0;
  ComRef<OutputFile> outputFile;
  MadeFolders madeFolders;
  WideString defaultName;
  FILETIME defaultModified = {0, 0};
  uint32_t defaultAttributes = 0;
  ExtractProgressDialog progressDialog;
  bool corrupt = false;
  WideString errorText;
};
