#pragma once
// The item writer: the archive library's extraction callback and open-progress
// receiver. For each item it turns the item's path into a path below the output
// folder, creates the folders on the way, replaces what stands at that path,
// hands the library an OutputFile and, when the item ends, stamps the file's time
// and applies its attributes. It feeds the progress record the dialog shows and
// honours the dialog's pause and abort. With writers started, each file item
// is created, written, stamped and closed on the writer pool's threads while
// this thread goes on with the next items (WriterPool.h holds what stays
// ordered); without, it all happens here, item by item. Counted in the COM manner: built with
// count 0, destroyed by the last Release.
#include <windows.h>
#include <cstdint>
#include "archive/ArchiveApi.h"
#include "base/Strings.h"
#include "extraction/ComRef.h"
#include "extraction/MadeFolders.h"
#include "extraction/PooledStream.h"
#include "extraction/WriterPool.h"
#include "ui/ProgressDialog.h"

class ItemWriter : public IExtractCallback, public IOpenProgress, private PoolGate {
 public:
  ItemWriter() = default;
  ItemWriter(const ItemWriter&) = delete;
  ItemWriter& operator=(const ItemWriter&) = delete;

  // Once, after the archive is open and before extract-all. Clears the error
  // text and the corrupt flag.
  void Setup(IArchiveHandler* handler, const WideString& outputFolder, const WideString& defaultName,
             const FILETIME& defaultModified, uint32_t defaultAttributes);

  // After Setup: file items go to this many writer threads (fewer when not
  // all start), the data not yet written held within budget bytes.
  uint32_t StartWriters(uint32_t writers, uint64_t budget);
  // After extract-all returned result: waits for every writer, and returns
  // the outcome of the first failing item in archive order (its error text
  // and corrupt flag with it).
  HRESULT EndWrites(HRESULT result);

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
  virtual ~ItemWriter() { EndOutput(false); }  // through Release only

  // PoolGate: a writer starts its next item only as the extraction would.
  int32_t MayStart() override { return CheckContinue(); }
  // Ends the current file item's stream; the pool's code for it.
  HRESULT EndOutput(bool finished);

  // MakeFolder once per folder path in this run.
  void MakeFolderOnce(const WideString& path);
  // Hands the current file item, to be created at path, to the pool; sets the
  // error text and returns the code of a failure it reports at once.
  HRESULT HandFile(const WideString& path, const PathKey& key, IArchiveOutStream** stream);
  void SetFailureText(uint32_t text);

  LONG referenceCount = 0;
  ComRef<IArchiveHandler> archiveHandler;
  WideString outputFolder;
  WideString outputPath;
  bool extractMode = false;
  FILETIME modified = {0, 0};
  bool isFolder = false;
  uint32_t attributes = 0;
  ComRef<PooledStream> outputStream;
  uint32_t itemOrdinal = 0;  // of the current item, counted from 1
  MadeFolders madeFolders;
  WideString defaultName;
  FILETIME defaultModified = {0, 0};
  uint32_t defaultAttributes = 0;
  ExtractProgressDialog progressDialog;
  bool corrupt = false;
  WideString errorText;
  // Last: its writers end before anything they use goes.
  WriterPool pool;
};
