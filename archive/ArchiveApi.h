#pragma once
// The archive library's interface to the extraction, in the COM manner: objects
// are reference-counted (the creator holds the first reference) and answer
// QueryInterface. The library's own objects answer for the interfaces they
// implement; the extraction's objects (ItemWriter, OutputFile) answer only for
// IUnknown (and OutputFile also for IArchiveOutStream).
//
// Windows only: item properties are PROPVARIANT values (released with
// VariantClear), paths are BSTR. The portable reader core lives beside this file
// and knows nothing of COM.
#include <windows.h>
#include <objidl.h>
#include <propidl.h>
#include <unknwn.h>
#include <cstdint>

// Item property numbers the extraction reads.
enum ItemPropertyId : PROPID {
  kItemPath = 3,          // VT_BSTR
  kItemIsFolder = 6,      // VT_BOOL
  kItemAttributes = 9,    // VT_UI4
  kItemModified = 12,     // VT_FILETIME
  kItemIsDeletion = 21,   // VT_BOOL (a deletion marker, "anti" item)
};

// Per-item results handed to IExtractCallback::FinishItem.
enum ItemResult : int32_t {
  kItemOk = 0,
  kItemUnsupportedMethod = 1,
  kItemDataError = 2,
  kItemCrcError = 3,
  kItemOtherError = 4,  // cut short, unavailable data and the like
};

// Ask modes handed to OpenItemStream and PrepareItem.
enum AskMode : int32_t { kAskExtract = 0, kAskTest = 1, kAskSkip = 2 };

// {8A3C1E50-6B2D-4F1A-9C61-1D2E3F4A5B01} and following.
extern const IID IID_IArchiveOutStream;
extern const IID IID_IExtractCallback;
extern const IID IID_IOpenProgress;
extern const IID IID_IArchiveHandler;

// The stream the library writes one item's data into.
struct IArchiveOutStream : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Write(const void* data, uint32_t size, uint32_t* written) = 0;
  // origin: 0 start, 1 current, 2 end; any other: STG_E_INVALIDFUNCTION.
  virtual HRESULT STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSize(uint64_t size) = 0;
};

// Receives the open's progress. The library calls OpenSetTotal with its open
// totals and OpenSetCompleted with its progress; CheckBreak before long steps.
// A result other than S_OK (E_ABORT) ends the open with that result.
struct IOpenProgress : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OpenCheckBreak() = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenSetTotal(const uint64_t* files, const uint64_t* bytes) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenSetCompleted(const uint64_t* files, const uint64_t* bytes) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenSetVolume(const uint64_t* volumes, const uint64_t* bytes) = 0;
};

// The extraction callback. Any result other than S_OK stops extract-all, which
// then returns that result.
struct IExtractCallback : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ReportTotal(uint64_t total) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReportCompleted(const uint64_t* completed) = 0;
  // *stream may be left null (folders, test or skip mode): the item's data is then
  // decoded and checked but not stored.
  virtual HRESULT STDMETHODCALLTYPE OpenItemStream(uint32_t index, IArchiveOutStream** stream, int32_t askMode) = 0;
  virtual HRESULT STDMETHODCALLTYPE PrepareItem(int32_t askMode) = 0;
  virtual HRESULT STDMETHODCALLTYPE FinishItem(int32_t itemResult) = 0;
};

// An opened 7z archive.
struct IArchiveHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetItemCount(uint32_t* count) = 0;
  // Fills value (VT_EMPTY when the item lacks the property); the caller releases
  // it with VariantClear.
  virtual HRESULT STDMETHODCALLTYPE GetItemProperty(uint32_t index, PROPID id, PROPVARIANT* value) = 0;
  // indices null with count 0xFFFFFFFF: every item. testMode non-zero: nothing is
  // written, every item is announced with kAskTest.
  virtual HRESULT STDMETHODCALLTYPE ExtractItems(const uint32_t* indices, uint32_t count, int32_t testMode,
                                                 IExtractCallback* callback) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

// The list of registered formats and decoders. Created with one reference by the
// run sequence, loaded (listing what the static registration put in) before the
// extraction, released at the end.
class CodecRegistry : public IUnknown {
 public:
  static CodecRegistry* Create();  // reference count 1
  virtual HRESULT Load() = 0;      // 0 on success
  virtual uint32_t FormatCount() const = 0;
  virtual uint32_t DecoderCount() const = 0;
  virtual bool HasDecoder(uint64_t methodId) const = 0;
};

// The chain of archives opened from one file (with only 7z registered, one).
// Open: 0 opened; 1 (S_FALSE) no archive found within 8 MiB of the file's start;
// a plain Win32 error code when the file cannot be opened for reading; E_ABORT
// when progress returned it; other HRESULTs for other failures.
class ArchiveLink {
 public:
  ArchiveLink();
  ~ArchiveLink();  // closes
  ArchiveLink(const ArchiveLink&) = delete;
  ArchiveLink& operator=(const ArchiveLink&) = delete;

  HRESULT Open(CodecRegistry* registry, const wchar_t* path, IOpenProgress* progress);
  IArchiveHandler* LastHandler() const;  // not add-ref'ed; null when not open
  void Close();

 private:
  struct Impl;
  Impl* impl_;
};
