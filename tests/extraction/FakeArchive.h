#pragma once
// A stand-in for the archive library's opened archive: a list of items with the
// properties the item writer reads, played through IExtractCallback the way the
// library's extract-all does (total, then per item: stream, prepare, data,
// progress, finish). Lets the item writer be tested against the real file
// system without building archives.
#include <windows.h>

#include <string>
#include <vector>

#include "archive/ArchiveApi.h"

struct FakeProperty {
  VARTYPE vt = VT_EMPTY;
  std::wstring text;
  uint32_t u4 = 0;
  bool flag = false;
  FILETIME time = {0, 0};

  static FakeProperty Text(const std::wstring& t) { FakeProperty p; p.vt = VT_BSTR; p.text = t; return p; }
  static FakeProperty U4(uint32_t v) { FakeProperty p; p.vt = VT_UI4; p.u4 = v; return p; }
  static FakeProperty Bool(bool v) { FakeProperty p; p.vt = VT_BOOL; p.flag = v; return p; }
  static FakeProperty Time(uint64_t v) {
    FakeProperty p; p.vt = VT_FILETIME;
    p.time.dwLowDateTime = static_cast<DWORD>(v); p.time.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return p;
  }
  static FakeProperty OfType(VARTYPE vt) { FakeProperty p; p.vt = vt; return p; }
};

struct FakeItem {
  FakeProperty path, attributes, isFolder, isDeletion, modified;
  std::string data;
  int32_t result = kItemOk;      // handed to FinishItem
  PROPID failingProperty = 0;    // this property's read fails with failCode
  HRESULT failCode = S_OK;

  static FakeItem File(const std::wstring& p, const std::string& bytes, uint64_t time, uint32_t attrib) {
    FakeItem i;
    i.path = FakeProperty::Text(p); i.data = bytes;
    i.modified = FakeProperty::Time(time); i.attributes = FakeProperty::U4(attrib);
    return i;
  }
  static FakeItem Folder(const std::wstring& p, uint64_t time, uint32_t attrib) {
    FakeItem i;
    i.path = FakeProperty::Text(p); i.isFolder = FakeProperty::Bool(true);
    i.modified = FakeProperty::Time(time); i.attributes = FakeProperty::U4(attrib);
    return i;
  }
  FakeItem& Deletion() { isDeletion = FakeProperty::Bool(true); return *this; }
};

class FakeArchive : public IArchiveHandler {
 public:
  std::vector<FakeItem> items;
  std::vector<HRESULT> openResults;  // what OpenItemStream returned, per item reached

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override { *object = nullptr; return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  HRESULT STDMETHODCALLTYPE GetItemCount(uint32_t* count) override;
  HRESULT STDMETHODCALLTYPE GetItemProperty(uint32_t index, PROPID id, PROPVARIANT* value) override;
  HRESULT STDMETHODCALLTYPE ExtractItems(const uint32_t* indices, uint32_t count, int32_t testMode,
                                         IExtractCallback* callback) override;
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

  ULONG references = 1;
};
